// The archive comment (the installer script) and the sub-block data reader: stored and
// packed comments, UTF-16 text, the older comment form, encrypted and damaged sub-blocks.
#include <stdint.h>
#include <string.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "archive/sub_block.h"
#include "archive_test_blocks.h"

using namespace archive_test;

namespace {

// Builds each test archive and reads its comment back; `text`, `length` and `comment` hold the
// result of the last ReadComment call.
class CommentTest : public ArchiveTest {
protected:
    // ReadSfxComment on an archive made of the main header, the blocks and an end block;
    // true when it produced a text.
    bool ReadComment(const Bytes& blocks, uint16_t mainFlags = 0) {
        // The archive is the marker, then the main header with the given flags, then the blocks
        // under test, then an end block.
        Bytes archive = Marker();
        Append(archive, MainBlock(mainFlags));
        Append(archive, blocks);
        Append(archive, EndBlock());
        TempArchive file(archive);
        // The outputs start as a marker pointer and -1, so a call that produces no comment is seen
        // as leaving both unchanged.
        text = const_cast<char*>(UNTOUCHED);
        length = -1;
        ReadSfxComment(file.Path(), &text, &length);
        if (text == UNTOUCHED) {
            EXPECT_EQ(length, -1);
            return false;
        }
        // A produced text must be `length` bytes followed by a zero byte; it is copied out and
        // then released with HeapRelease.
        comment.assign(text, (size_t)length);
        EXPECT_EQ(text[length], 0);
        HeapRelease(text);
        return true;
    }

    // Only the address of this literal matters: ReadComment compares `text` with it by pointer.
    static constexpr const char* UNTOUCHED = "untouched";
    char* text = nullptr;
    int32_t length = 0;
    std::string comment;
};

Bytes CommentBlock(const Bytes& data, uint32_t subFlags = 0) {
    return SubBlock(SUBHEAD_COMMENT, data, subFlags);
}

// Puts each 16-bit unit with Put16; the count is passed explicitly so zero units in the middle are
// kept.
Bytes Utf16(const char16_t* s, size_t units) {
    Bytes b;
    for (size_t i = 0; i < units; i++)
        Put16(b, s[i]);
    return b;
}

}  // namespace

TEST_F(CommentTest, StoredCommentOfTheFixture) {
    // A stored comment in a conformance fixture: its text is 77 bytes, and strlen agrees, so there
    // is no zero byte inside it.
    std::string path = std::string(ZEP_TEST_DATA) + "/../conformance/headers/comment-stored/comment-stored.zep";
    char* out = nullptr;
    int32_t size = 0;
    ReadSfxComment(path.c_str(), &out, &size);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(size, 77);
    EXPECT_EQ(strlen(out), 77u);
    HeapRelease(out);
}

TEST_F(CommentTest, EightBitAndUtf16Texts) {
    struct Case {
        const char* label;
        Bytes data;
        uint32_t subFlags;
        std::string expected;
    } cases[] = {
        {"plain", Text("Path=C:\\Program Files\\App\r\nSilent=1"), 0, "Path=C:\\Program Files\\App\r\nSilent=1"},
        {"utf16", Bytes{0x41, 0x00, 0x42, 0x00}, SUBFLAG_COMMENT_UTF16, "AB"},
        {"utf16 odd length", Bytes{0x41, 0x00, 0x42, 0x00, 0x43}, SUBFLAG_COMMENT_UTF16, "AB"},
        {"utf16 beyond ascii", Utf16(u"Gr\u00fc\u00dfe \u65e5", 7), SUBFLAG_COMMENT_UTF16,
         "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5"},
        {"utf16 stops at a zero unit", Bytes{0x41, 0x00, 0x00, 0x00, 0x42, 0x00}, SUBFLAG_COMMENT_UTF16, "A"},
    };
    // For UTF-16 comments, a trailing odd byte is dropped and a zero unit ends the text. The other
    // units come out as UTF-8: the seven units of "Grüße 日" give 10 bytes (ü→C3 BC, ß→C3 9F, 日→E6
    // 97 A5). `length` counts those bytes.
    for (const Case& c : cases) {
        ASSERT_TRUE(ReadComment(CommentBlock(c.data, c.subFlags))) << c.label;
        EXPECT_EQ(comment, c.expected) << c.label;
        EXPECT_EQ(length, (int32_t)c.expected.size()) << c.label;
    }
    EXPECT_TRUE(frontEnd.errors.empty());
}

TEST_F(CommentTest, NoTextWithoutAUsableCommentSubBlock) {
    Entry encrypted;
    encrypted.type = SUB_BLOCK;
    encrypted.name = Text(SUBHEAD_COMMENT);
    encrypted.flags = ENTRY_ENCRYPTED;
    encrypted.data = Bytes(16, 0x5A);
    Entry unknownMethod;
    unknownMethod.type = SUB_BLOCK;
    unknownMethod.name = Text(SUBHEAD_COMMENT);
    unknownMethod.method = 0x36;
    unknownMethod.data = Text("x");
    // The copy keeps the "x" data but switches to the store method with unpack version 37, so only
    // the version is unsupported.
    Entry newVersion = unknownMethod;
    newVersion.method = METHOD_STORE;
    newVersion.unpackVersion = 37;
    Entry lowerCaseName;
    lowerCaseName.type = SUB_BLOCK;
    lowerCaseName.name = Text("cmt");
    lowerCaseName.data = Text("x");
    // Puts a stored file ahead of the comment sub-block, so the comment comes after the first
    // file.
    Bytes afterFile = StoredFile("a.txt", "x");
    Append(afterFile, CommentBlock(Text("too late")));

    struct Case {
        const char* label;
        Bytes blocks;
        uint16_t mainFlags;
    } cases[] = {
        {"empty", CommentBlock(Bytes()), 0},
        {"older form wins", CommentBlock(Text("text")), MAIN_HAS_OLD_COMMENT},
        {"encrypted without password", encrypted.All(), 0},
        {"unknown method", unknownMethod.All(), 0},
        {"unknown version", newVersion.All(), 0},
        {"name is case-sensitive", lowerCaseName.All(), 0},
        {"after the first file", afterFile, 0},
    };
    // Every case must give no text and leave the exit code at 0: none of them counts as an error.
    for (const Case& c : cases) {
        EXPECT_FALSE(ReadComment(c.blocks, c.mainFlags)) << c.label;
        EXPECT_EQ(gRun.exitCode, 0) << c.label;
    }
    EXPECT_TRUE(frontEnd.errors.empty());  // 1136 has no text
}

TEST_F(CommentTest, DamagedCommentGivesNoText) {
    Entry badData;
    badData.type = SUB_BLOCK;
    badData.name = Text(SUBHEAD_COMMENT);
    badData.data = Text("script");
    badData.dataCrc = 0x12345678;
    // A data CRC that does not match gives no text and sets exit code 3. It reports no message
    // text, which the next line checks.
    EXPECT_FALSE(ReadComment(badData.All()));
    EXPECT_EQ(gRun.exitCode, 3);
    EXPECT_TRUE(frontEnd.errors.empty());  // 1137 has no text

    // A broken header renames the sub-block, so it is no comment any more.
    gRun.exitCode = 0;
    Entry badHeader = badData;
    badHeader.dataCrc = AUTO;
    badHeader.breakCrc = true;
    EXPECT_FALSE(ReadComment(badHeader.All()));
    EXPECT_EQ(frontEnd.errors, std::vector<std::string>{"The file \"CMT- ???\" header is corrupt"});
}

TEST_F(CommentTest, SubBlockDataChecksAndTargets) {
    Entry sub;
    sub.type = SUB_BLOCK;
    sub.name = Text(SUBHEAD_STREAM);
    sub.data = Text("stream data");
    Bytes archive = Marker();
    Append(archive, MainBlock());
    Append(archive, sub.All());
    TempArchive file(archive);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    // The sub-block's data ends where the next block starts, so it begins packSize bytes before
    // that position.
    int64_t dataStart = reader.nextBlockPos - reader.sub.packSize;

    // To a file.
    TempArchive outName(Bytes(), ".out");
    {
        DiskFile out;
        ASSERT_TRUE(out.CreateOutput(outName.Path()));
        reader.Seek(FILE_BEGIN, dataStart);
        EXPECT_TRUE(ReadSubBlockData(reader, nullptr, &out));
        // "stream data" is 11 bytes, all written to the output file.
        EXPECT_EQ(out.Length(), 11);
        out.Close();
    }
    // A header that no longer matches what was read is refused (message 1135, exit 3).
    reader.computedHeadCrc ^= 1;
    GrowArray<uint8_t> data;
    EXPECT_FALSE(ReadSubBlockData(reader, &data, nullptr));
    EXPECT_EQ(gRun.exitCode, 3);
    reader.computedHeadCrc ^= 1;
    // A size too large to allocate never declares more room than the buffer has.
    reader.Seek(FILE_BEGIN, dataStart);
    // Making the declared size 4 cuts the read short of the 11 stored bytes.
    reader.sub.unpSizeLow = 4;
    EXPECT_FALSE(ReadSubBlockData(reader, &data, nullptr));  // CRC of the cut data fails
    // After the failed read the array holds no bytes.
    EXPECT_EQ(data.count, 0);
}

// A comment packed with the LZ method decodes through a decoder of its own. The packed
// bytes are borrowed from a conformance fixture's file entry.
TEST_F(CommentTest, PackedCommentDecodesThroughItsOwnDecoder) {
    std::string path = std::string(ZEP_TEST_DATA) + "/../conformance/lz/text/text.zep";
    std::ifstream in(path, std::ios::binary);
    Bytes fixture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(fixture.size(), 25106u);
    // The first file header in the fixture is taken to start at byte 20 and span 40 bytes. Within
    // it, byte 24 holds the unpack version, byte 25 the method, and bytes 16..19 the little-endian
    // data CRC. The packed data runs 25046 bytes after the header, so the file must be longer than
    // 20 + 40 + 25046 = 25106 bytes.
    const size_t headerAt = 20, headerSize = 40;
    Entry packed;
    packed.type = SUB_BLOCK;
    packed.name = Text(SUBHEAD_COMMENT);
    packed.method = fixture[headerAt + 25];
    packed.unpackVersion = fixture[headerAt + 24];
    packed.unpSize = 60000;
    packed.dataCrc = fixture[headerAt + 16] | fixture[headerAt + 17] << 8 | fixture[headerAt + 18] << 16 |
                     (uint32_t)fixture[headerAt + 19] << 24;
    packed.data.assign(fixture.begin() + headerAt + headerSize, fixture.begin() + headerAt + headerSize + 25046);
    // Method 0x33 shows the offsets above landed on the right header fields.
    ASSERT_EQ(packed.method, 0x33);
    ASSERT_TRUE(ReadComment(packed.All()));
    EXPECT_EQ(comment.size(), 60000u);
    // The decoded comment must hit 60000 bytes and match the CRC taken from the fixture.
    EXPECT_EQ(Crc32Of(comment.data(), comment.size()), (uint32_t)packed.dataCrc);
    EXPECT_TRUE(frontEnd.errors.empty());
}
