// DiskFile reading through an installed FileSource (MemoryFiles): what the fuzz targets rely on
// to read archives from memory, and that names the source does not hold still reach the system.
#include <gtest/gtest.h>

#include <string.h>

#include "platform/disk_file.h"
#include "platform/memory_files.h"

namespace {

const uint8_t BYTES[] = "0123456789abcdef";
const int64_t SIZE = 16;

class MemoryFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(files.Put("a.zep", BYTES, SIZE));
        InstallFileSource(&files);
    }
    void TearDown() override { InstallFileSource(nullptr); }
    MemoryFiles files;
};

TEST_F(MemoryFilesTest, ReadsSeeksAndMeasuresLikeADiskFile) {
    DiskFile f;
    ASSERT_TRUE(f.OpenExisting("a.zep"));
    EXPECT_EQ(f.Length(), SIZE);
    EXPECT_EQ(f.Position(), 0);
    char buffer[32] = {};
    EXPECT_EQ(f.Read(buffer, 4), 4);
    EXPECT_EQ(memcmp(buffer, "0123", 4), 0);
    ASSERT_TRUE(f.Seek(FILE_CURRENT, 8));
    EXPECT_EQ(f.ReadByte(), 'c');
    ASSERT_TRUE(f.Seek(FILE_END, -2));
    EXPECT_EQ(f.Read(buffer, 32), 2);  // short at the end, then nothing
    EXPECT_EQ(f.Read(buffer, 32), 0);
    // Past the end is a position like any other; before the start is refused.
    EXPECT_TRUE(f.TrySeek(FILE_BEGIN, SIZE + 100));
    EXPECT_EQ(f.Read(buffer, 1), 0);
    EXPECT_FALSE(f.TrySeek(FILE_BEGIN, -1));
    EXPECT_FALSE(f.CutAtPosition());
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(f.IsOpen());
}

TEST_F(MemoryFilesTest, EachOpenHasItsOwnPosition) {
    DiskFile first, second;
    ASSERT_TRUE(first.OpenExisting("a.zep"));
    ASSERT_TRUE(second.OpenExisting("a.zep"));
    first.Seek(FILE_BEGIN, 10);
    EXPECT_EQ(second.ReadByte(), '0');
    EXPECT_EQ(first.ReadByte(), 'a');
}

TEST_F(MemoryFilesTest, OtherNamesUpdatesAndClearedFilesGoToTheSystem) {
    DiskFile f;
    EXPECT_FALSE(f.OpenExisting("/nonexistent-dir/b.zep"));
    EXPECT_FALSE(f.OpenExisting("a.zep", nullptr, true));  // no such file on disk
    files.Clear();
    EXPECT_FALSE(f.OpenExisting("a.zep"));
}

}  // namespace
