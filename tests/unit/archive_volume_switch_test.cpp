// The volume switch on real files: an entry's packed data read across three volumes in one
// call, the packed-data CRC of a piece, the fallback to the other naming scheme, the question
// for a missing volume (answered with another path, declined), a next file that is no
// archive, and the switch at an end block.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "archive/packed_stream.h"
#include "archive/volume.h"
#include "archive_test_blocks.h"

using namespace archive_test;

namespace {

// Answers the next-volume question from a list (an empty answer declines) and keeps the paths
// it was shown.
class VolumeFrontEnd : public RecordingFrontEnd {
public:
    bool AskNextVolume(char* path, int capacity) override {
        asked.push_back(path);
        if (answers.empty() || answers.front().empty())
            return false;
        snprintf(path, (size_t)capacity, "%s", answers.front().c_str());
        answers.erase(answers.begin());
        return true;
    }
    std::vector<std::string> asked;
    std::vector<std::string> answers;
};

// One volume: marker, main header with the volume flag, the blocks, and an end block that
// announces another volume unless this is the last.
Bytes Volume(uint16_t mainFlags, const std::vector<Bytes>& blocks, bool another) {
    Bytes v = Marker();
    Append(v, MainBlock(MAIN_VOLUME | mainFlags));
    for (const Bytes& b : blocks)
        Append(v, b);
    Append(v, EndBlock(another ? END_NEXT_VOLUME : 0));
    return v;
}

// Piece i of n of a stored entry: the continuation flags, the whole entry's unpacked size, and
// as CRC the packed bytes' own for every piece but the last.
Bytes Piece(const char* name, const Bytes& whole, const Bytes& piece, int i, int n) {
    Entry e;
    e.name = Text(name);
    e.data = piece;
    e.unpSize = (int64_t)whole.size();
    e.flags = (uint16_t)((i > 0 ? ENTRY_CONTINUED_FROM_PREV : 0) | (i + 1 < n ? ENTRY_CONTINUED_IN_NEXT : 0));
    e.dataCrc = i + 1 < n ? Crc32Of(piece.data(), piece.size()) : Crc32Of(whole.data(), whole.size());
    return e.All();
}

class VolumeSwitchTest : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        SetFrontEnd(&volumeFrontEnd);
        folder = testing::TempDir();
        whole = Bytes(3000, 0);
        for (size_t i = 0; i < whole.size(); i++)
            whole[i] = (uint8_t)(i * 7 + i / 251);
        for (int i = 0; i < 3; i++)
            pieces.push_back(Bytes(whole.begin() + i * 1000, whole.begin() + (i + 1) * 1000));
    }
    void TearDown() override {
        for (const std::string& path : made)
            remove(path.c_str());
        ArchiveTest::TearDown();
    }
    std::string Write(const std::string& name, const Bytes& bytes) {
        std::string path = folder + name;
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        made.push_back(path);
        return path;
    }
    // names[i] holds piece i of the entry "a.txt" (piece 0 after an entry "first.txt").
    void WriteSet(const std::vector<std::string>& names, uint16_t mainFlags) {
        for (int i = 0; i < 3; i++) {
            std::vector<Bytes> blocks;
            if (i == 0)
                blocks.push_back(StoredFile("first.txt", "one"));
            blocks.push_back(Piece("a.txt", whole, pieces[i], i, 3));
            if (!names[i].empty())
                Write(names[i], Volume(mainFlags, blocks, i < 2));
        }
    }
    // Opens the first volume and sets the stream up at "a.txt"'s packed data, as the driver does.
    void OpenAtEntry(const std::string& name) {
        ASSERT_TRUE(reader.OpenArchive((folder + name).c_str(), nullptr));
        ASSERT_GT(reader.FindBlockOfType(FILE_BLOCK), 0);
        reader.SkipToNextBlock();
        ASSERT_GT(reader.FindBlockOfType(FILE_BLOCK), 0);
        ASSERT_STREQ(reader.file.name, "a.txt");
        reader.Seek(FILE_BEGIN, reader.nextBlockPos - reader.file.packSize);
        stream.SetFiles(&reader, nullptr);
        stream.packedRemaining = reader.file.packSize;
        stream.continuedInNext = reader.file.HasFlag(ENTRY_CONTINUED_IN_NEXT);
        stream.showProgress = false;
    }

    VolumeFrontEnd volumeFrontEnd;
    std::string folder;
    std::vector<std::string> made;
    Bytes whole;
    std::vector<Bytes> pieces;
    ArchiveReader reader;
    PackedStream stream;
};

TEST_F(VolumeSwitchTest, OneReadDeliversAnEntrySpreadOverThreeVolumes) {
    WriteSet({"sw.part1.zep", "sw.part2.zep", "sw.part3.zep"}, MAIN_PART_NUMBERING);
    OpenAtEntry("sw.part1.zep");
    Bytes out(4000, 0);
    ASSERT_EQ(stream.ReadPacked(out.data(), 4000), 3000);
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), out.begin()));
    EXPECT_EQ(volumeFrontEnd.infos,
              (std::vector<std::string>{"Extracting from sw.part2.zep", "Extracting from sw.part3.zep"}));
    EXPECT_TRUE(volumeFrontEnd.errors.empty());
    EXPECT_TRUE(volumeFrontEnd.asked.empty());
    // The reader holds the last piece, whose CRC is the whole entry's.
    EXPECT_TRUE(reader.file.HasFlag(ENTRY_CONTINUED_FROM_PREV));
    EXPECT_FALSE(stream.continuedInNext);
    EXPECT_EQ(reader.file.dataCrc, Crc32Of(whole.data(), whole.size()));
    EXPECT_EQ(stream.packedRead, 1000);
    EXPECT_EQ(stream.archiveSize, reader.Length());
    EXPECT_EQ(stream.ReadPacked(out.data(), 16), 0);
}

TEST_F(VolumeSwitchTest, PieceWithAWrongPackedCrcIsReportedAndReadingGoesOn) {
    WriteSet({"crc.part1.zep", "", "crc.part3.zep"}, MAIN_PART_NUMBERING);
    Bytes damaged = pieces[1];
    damaged[500] ^= 0xFF;
    Entry e;
    e.name = Text("a.txt");
    e.data = damaged;
    e.unpSize = 3000;
    e.flags = ENTRY_CONTINUED_FROM_PREV | ENTRY_CONTINUED_IN_NEXT;
    e.dataCrc = Crc32Of(pieces[1].data(), pieces[1].size());  // of the bytes before the damage
    Write("crc.part2.zep", Volume(MAIN_PART_NUMBERING, {e.All()}, true));
    OpenAtEntry("crc.part1.zep");
    Bytes out(3000, 0);
    ASSERT_EQ(stream.ReadPacked(out.data(), 3000), 3000);
    EXPECT_EQ(out[1500], (uint8_t)(whole[1500] ^ 0xFF));
    EXPECT_EQ(volumeFrontEnd.errors, std::vector<std::string>{"Packed data CRC failed in a.txt"});
    EXPECT_EQ(gRun.exitCode, EXITCODE_DONE);
}

TEST_F(VolumeSwitchTest, MissingPartNameFallsBackToTheExtensionNameWithoutAsking) {
    WriteSet({"fb.part1.zep", "fb.part1.z00", "fb.part1.z01"}, MAIN_PART_NUMBERING);
    OpenAtEntry("fb.part1.zep");
    Bytes out(3000, 0);
    ASSERT_EQ(stream.ReadPacked(out.data(), 3000), 3000);
    EXPECT_EQ(out, whole);
    EXPECT_TRUE(volumeFrontEnd.asked.empty());
    EXPECT_EQ(volumeFrontEnd.infos.front(), "Extracting from fb.part1.z00");
}

TEST_F(VolumeSwitchTest, ExtensionSchemeFromTheModuleName) {
    WriteSet({"inst.exe", "inst.z00", "inst.z01"}, 0);
    OpenAtEntry("inst.exe");
    Bytes out(3000, 0);
    ASSERT_EQ(stream.ReadPacked(out.data(), 3000), 3000);
    EXPECT_EQ(out, whole);
}

TEST_F(VolumeSwitchTest, TheAnsweredPathIsOpenedWhenTheVolumeIsNotWhereExpected) {
    // After the answer the names count on from the file actually opened: moved.zep has no
    // part number, so its follower is found by the extension scheme.
    WriteSet({"ask.part1.zep", "moved.zep", "moved.z00"}, MAIN_PART_NUMBERING);
    volumeFrontEnd.answers = {folder + "moved.zep"};
    OpenAtEntry("ask.part1.zep");
    Bytes out(3000, 0);
    ASSERT_EQ(stream.ReadPacked(out.data(), 3000), 3000);
    EXPECT_EQ(out, whole);
    ASSERT_EQ(volumeFrontEnd.asked.size(), 1u);
    EXPECT_EQ(volumeFrontEnd.asked[0], folder + "ask.part2.zep");
}

TEST_F(VolumeSwitchTest, DeclinedQuestionReopensTheVolumeLeftAtItsPosition) {
    WriteSet({"gone.part1.zep", "", ""}, MAIN_PART_NUMBERING);
    OpenAtEntry("gone.part1.zep");
    Bytes out(3000, 0);
    EXPECT_EQ(stream.ReadPacked(out.data(), 3000), -1);
    EXPECT_TRUE(stream.nextVolumeMissing);
    EXPECT_EQ(volumeFrontEnd.errors, std::vector<std::string>{"The required volume is absent"});
    ASSERT_EQ(volumeFrontEnd.asked.size(), 1u);
    EXPECT_EQ(volumeFrontEnd.asked[0], folder + "gone.part2.zep");
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_EQ(std::string(reader.name), folder + "gone.part1.zep");
    EXPECT_EQ(reader.Position(), reader.nextBlockPos);
    EXPECT_EQ(gRun.exitCode, EXITCODE_DONE);
}

TEST_F(VolumeSwitchTest, NextFileThatIsNoArchiveEndsTheRunWithExitCode2) {
    WriteSet({"bad.part1.zep", "", ""}, MAIN_PART_NUMBERING);
    Write("bad.part2.zep", Text("this is not an archive at all"));
    OpenAtEntry("bad.part1.zep");
    Bytes out(3000, 0);
    EXPECT_EXIT(stream.ReadPacked(out.data(), 3000), testing::ExitedWithCode(2), "");
}

TEST_F(VolumeSwitchTest, AtAnEndBlockTheNewVolumesFirstHeaderIsRead) {
    Write("eb.part1.zep", Volume(MAIN_PART_NUMBERING, {StoredFile("x.txt", "ex")}, true));
    Write("eb.part2.zep", Volume(MAIN_PART_NUMBERING, {StoredFile("y.txt", "why")}, false));
    ASSERT_TRUE(reader.OpenArchive((folder + "eb.part1.zep").c_str(), nullptr));
    ASSERT_GT(reader.FindBlockOfType(END_BLOCK), 0);
    ASSERT_TRUE(SwitchToNextVolume(reader, nullptr));
    EXPECT_EQ(reader.currentBlockType, (uint32_t)FILE_BLOCK);
    EXPECT_STREQ(reader.file.name, "y.txt");
    char data[3];
    ASSERT_EQ(reader.Read(data, 3), 3);  // positioned at the entry's data
    EXPECT_EQ(memcmp(data, "why", 3), 0);
}

}  // namespace
