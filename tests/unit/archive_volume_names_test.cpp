// Volume names: the next name in both schemes (carries, growing numbers, the module's own
// extension, names without one, buffers too small to grow) and finding the first volume
// of a set from a later one.
#include <stdio.h>
#include <string.h>
#include <string>

#include <gtest/gtest.h>

#include "archive/volume.h"

namespace {

// One row of the parameterized table: the starting name, whether the part-number scheme is used,
// and the exact name expected after one step.
struct NameCase {
    const char* name;
    bool partNumbering;
    const char* next;
};

class NextVolumeNameTest : public testing::TestWithParam<NameCase> {};

// The name is copied into a 1024-byte buffer because MakeNextVolumeName rewrites it in place and
// may lengthen it, as in "arc.part9.zep" to "arc.part10.zep".
TEST_P(NextVolumeNameTest, MakesTheNameTheReaderLooksFor) {
    char name[1024];
    snprintf(name, sizeof name, "%s", GetParam().name);
    EXPECT_TRUE(MakeNextVolumeName(name, sizeof name, GetParam().partNumbering));
    EXPECT_STREQ(name, GetParam().next);
}

// A carry out of the two counting digits moves into the first extension character, so "arc.z99"
// becomes "arc.{00" and "arc.999" becomes "arc.A00". Under part numbering, only the digit run
// after "part" counts ("arc7.part1.zep" keeps its 7), and the extension becomes ".zep".
INSTANTIATE_TEST_SUITE_P(
    Schemes, NextVolumeNameTest,
    testing::Values(
        // extension scheme: the first letter stays, two characters count
        NameCase{"setup.exe", false, "setup.z00"}, NameCase{"setup.z00", false, "setup.z01"},
        NameCase{"arc.z09", false, "arc.z10"}, NameCase{"arc.z99", false, "arc.{00"},
        NameCase{"arc.999", false, "arc.A00"}, NameCase{"arc", false, "arc.z00"},
        NameCase{"arc.", false, "arc.z00"}, NameCase{"ARC.SFX", false, "ARC.z00"},
        NameCase{"arc.bin", false, "arc.b00"}, NameCase{"arc.z", false, "arc.z00"},
        NameCase{"/dir.v2/arc.zep", false, "/dir.v2/arc.z00"},
        // part-number scheme
        NameCase{"setup.part1.exe", true, "setup.part2.zep"},
        NameCase{"arc.part9.zep", true, "arc.part10.zep"},
        NameCase{"arc.part99.zep", true, "arc.part100.zep"},
        NameCase{"arc.part01.zep", true, "arc.part02.zep"},
        NameCase{"arc.part1x2.zep", true, "arc.part2x2.zep"},
        NameCase{"arc7.part1.zep", true, "arc7.part2.zep"},
        NameCase{"/media/disk9/arc.part3.zep", true, "/media/disk9/arc.part4.zep"},
        NameCase{"9.zep", true, "10.zep"}));

// The result is the index of the last digit of the number after "part". In "arc.part12.zep" the
// '2' sits at 9, and in "arc.part1x2.zep" the run ends at the '1' at 8.
TEST(VolumeNumberPositionTest, FindsTheNumberOfThePartScheme) {
    EXPECT_EQ(VolumeNumberPosition("arc.part1x2.zep"), 8u);
    EXPECT_EQ(VolumeNumberPosition("arc7.part1.zep"), 9u);
    EXPECT_EQ(VolumeNumberPosition("arc.part12.zep"), 9u);
    EXPECT_EQ(VolumeNumberPosition(""), 0u);
}

// The 12-byte buffer holds "a.part9.zep" plus its terminator exactly, so the grown name cannot
// fit; the call fails and the buffer keeps its old text.
TEST(NextVolumeNameTest, NameThatCannotGrowStaysAsItWas) {
    char name[12] = "a.part9.zep";  // the next name needs 13 bytes
    EXPECT_FALSE(MakeNextVolumeName(name, sizeof name, true));
    EXPECT_STREQ(name, "a.part9.zep");
    char bare[4] = "arc";  // ".zep" does not fit
    EXPECT_FALSE(MakeNextVolumeName(bare, sizeof bare, false));
    EXPECT_STREQ(bare, "arc");
}

class FirstVolumeNameTest : public testing::Test {
protected:
    void SetUp() override { folder = testing::TempDir(); }
    void Touch(const std::string& name) {
        std::string path = folder + name;
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fclose(f);
        made.push_back(path);
    }
    void TearDown() override {
        for (const std::string& path : made)
            remove(path.c_str());
    }
    // The folder is prepended to the name, and on success it is stripped from the answer, so
    // results compare against bare names; an empty string means nothing was found.
    std::string Find(const std::string& name, bool partNumbering, bool* found) {
        char first[1024] = {};
        *found = FindFirstVolumeName((folder + name).c_str(), partNumbering, first, sizeof first);
        return *found ? std::string(first).substr(folder.size()) : std::string();
    }

    std::string folder;
    std::vector<std::string> made;
};

// Only empty files are made, so the lookup works from names on disk and never reads file contents.
TEST_F(FirstVolumeNameTest, LeadsFromALaterVolumeToTheFirstThatExists) {
    Touch("fv_set.part01.zep");
    Touch("fv_inst.exe");
    bool found = false;
    EXPECT_EQ(Find("fv_set.part07.zep", true, &found), "fv_set.part01.zep");
    EXPECT_TRUE(found);
    EXPECT_EQ(Find("fv_inst.z03", false, &found), "fv_inst.exe");
    EXPECT_TRUE(found);
    // Already the first, or the first is not there: nothing to suggest.
    Find("fv_set.part01.zep", true, &found);
    EXPECT_FALSE(found);
    Find("fv_gone.part2.zep", true, &found);
    EXPECT_FALSE(found);
    Find("fv_inst.exe", false, &found);
    EXPECT_FALSE(found);
}

}  // namespace
