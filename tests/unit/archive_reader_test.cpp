// The archive reader against the conformance fixtures and against small archives built here
// for what the fixtures do not reach: the marker search window, damaged and truncated
// headers, high sizes, extended times, the name encodings and encrypted headers.
#include <stdint.h>
#include <string.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "archive/entry_fields.h"
#include "archive_test_blocks.h"
#include "platform/charset.h"

using namespace archive_test;

namespace {

// The name of an entry as the extraction shows it: the Unicode form when there is one,
// else the OEM name in the ANSI code page; '/' as separator for comparing with manifests.
std::string DisplayName(const EntryHeader& e) {
    char narrow[4 * NAME_CAPACITY];
    if (e.wideName[0] != 0)
        WideToAnsi(e.wideName, narrow, sizeof narrow);
    else
        OemToAnsi(e.name, narrow, sizeof narrow);
    std::string s = narrow;
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

std::u16string Wide(const EntryHeader& e) {
    return std::u16string(e.wideName);
}

struct WalkedEntry {
    std::string name;
    bool directory;
    int64_t unpSize;
    bool dataCrcMatches;
};

// Reads every block; stored entries' data is read back through the sub-block stream so
// that sizes and data CRCs are checked too.
struct Walk {
    std::vector<uint8_t> types;
    std::vector<WalkedEntry> files;
};

Walk WalkArchive(ArchiveReader& reader) {
    Walk walk;
    while (reader.IsOpen() && reader.ReadBlockHeader() > 0) {
        walk.types.push_back((uint8_t)reader.currentBlockType);
        if (reader.currentBlockType == FILE_BLOCK) {
            const EntryHeader& e = reader.file;
            bool matches = false;
            if (e.method == METHOD_STORE && !reader.IsDirectory()) {
                std::vector<uint8_t> out((size_t)e.unpSize + 1);
                PackedStream& s = reader.subStream;
                s.Reset();
                s.showProgress = false;
                s.SetUnpackToMemory(out.data(), (uint32_t)out.size());
                s.SetFiles(&reader, nullptr);
                s.packedRemaining = e.packSize;
                reader.Seek(FILE_BEGIN, reader.nextBlockPos - e.packSize);
                s.CopyStored(e.unpSize);
                matches = ~s.unpackedCrc == e.dataCrc && s.unpackedWritten == e.unpSize;
            }
            walk.files.push_back({DisplayName(e), reader.IsDirectory(), e.unpSize, matches});
        }
        if (reader.currentBlockType == END_BLOCK)
            break;
        reader.SkipToNextBlock();
    }
    return walk;
}

std::string FixturePath(const std::string& name) {
    return std::string(ZEP_TEST_DATA) + "/../conformance/headers/" + name + "/" + name + ".zep";
}

// The manifest's file list: the names and sizes, read with a tiny scanner (the manifests are
// machine-written with one key per line).
std::map<std::string, int64_t> ManifestFiles(const std::string& name) {
    std::ifstream in(std::string(ZEP_TEST_DATA) + "/../conformance/headers/" + name + "/manifest.json");
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    std::map<std::string, int64_t> files;
    size_t start = text.find("\"files\": {");
    if (start == std::string::npos || text.compare(start + 10, 1, "}") == 0)
        return files;
    size_t stop = text.find("\n },", start);
    size_t pos = start;
    while ((pos = text.find("\n  \"", pos)) != std::string::npos && pos < stop) {
        size_t nameEnd = text.find("\": {", pos + 4);
        std::string raw = text.substr(pos + 4, nameEnd - pos - 4);
        // \uXXXX escapes (surrogate pairs included) to UTF-8.
        std::u16string units;
        for (size_t i = 0; i < raw.size(); i++) {
            if (raw[i] == '\\' && raw[i + 1] == 'u') {
                units.push_back((char16_t)strtoul(raw.substr(i + 2, 4).c_str(), nullptr, 16));
                i += 5;
            } else {
                units.push_back((char16_t)(uint8_t)raw[i]);
            }
        }
        char utf8[4096];
        WideToAnsi(units.c_str(), utf8, sizeof utf8);
        size_t sizeAt = text.find("\"size\": ", nameEnd) + 8;
        files[utf8] = strtoll(text.c_str() + sizeAt, nullptr, 10);
        pos = nameEnd;
    }
    return files;
}

class ReaderTest : public ArchiveTest {};

}  // namespace

// ---------------------------------------------------------------------------------------
// Conformance fixtures

struct FixtureCase {
    const char* name;
    int exitCode;                     // what reading the headers alone raises
    std::vector<std::string> errors;  // error lines the reader logs
    std::vector<uint8_t> types;       // block types in order (empty: not checked)
};

class ReaderFixtureTest : public ArchiveTest, public testing::WithParamInterface<FixtureCase> {};

TEST_P(ReaderFixtureTest, WalksEveryBlockAndMatchesTheManifest) {
    const FixtureCase& c = GetParam();
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(FixturePath(c.name).c_str(), nullptr));
    Walk walk = WalkArchive(reader);

    EXPECT_EQ(gErrorReporter.exitCode, c.exitCode);
    EXPECT_EQ(frontEnd.errors, c.errors);
    if (!c.types.empty()) {
        EXPECT_EQ(walk.types, c.types);
    }
    // Every file the extraction must produce is an entry of that name, size and data CRC.
    for (const auto& f : ManifestFiles(c.name)) {
        bool found = false;
        for (const WalkedEntry& e : walk.files) {
            if (e.name != f.first)
                continue;
            found = true;
            EXPECT_FALSE(e.directory) << f.first;
            EXPECT_EQ(e.unpSize, f.second) << f.first;
            EXPECT_TRUE(e.dataCrcMatches) << f.first;
        }
        EXPECT_TRUE(found) << "no entry for " << f.first;
    }
}

const uint8_t M = MAIN_BLOCK, F = FILE_BLOCK, S = SUB_BLOCK, E = END_BLOCK;

INSTANTIATE_TEST_SUITE_P(
    Headers, ReaderFixtureTest,
    testing::Values(
        FixtureCase{"stored-basic", 0, {}, {F, F, F, F, E}},
        FixtureCase{"comment-stored", 0, {}, {S, F, F, E}},
        FixtureCase{"empty-file", 0, {}, {F, F, E}},
        FixtureCase{"empty-folder", 0, {}, {F, E}},
        FixtureCase{"nested-folders", 0, {}, {F, F, F, F, F, F, E}},
        FixtureCase{"file-header-crc", 1, {"The file \"broken.txt\" header is corrupt"}, {F, F, F, E}},
        FixtureCase{"marker-at-7", 0, {}, {F, E}},
        FixtureCase{"no-end-block", 0, {}, {F, F}},
        FixtureCase{"oem-names", 0, {}, {}},
        FixtureCase{"utf8-names", 0, {}, {}},
        FixtureCase{"skip-flag", 0, {}, {F, F, F, E}},
        FixtureCase{"stored-crc-mismatch", 0, {}, {}},
        FixtureCase{"trailer-76", 0, {}, {F, 0x76, F, E}},
        FixtureCase{"unknown-blocks", 0, {}, {0x77, F, 0x7C, 0x90, F, 0x72, F, E}},
        FixtureCase{"version-20-stored", 0, {}, {F, F, E}},
        FixtureCase{"volume-label", 0, {}, {F, F, F, F, E}}),
    [](const testing::TestParamInfo<FixtureCase>& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == '-')
                ch = '_';
        return n;
    });

TEST_F(ReaderTest, FixtureDetailsTheWalkDoesNotShow) {
    {
        ArchiveReader reader;
        ASSERT_TRUE(reader.OpenArchive(FixturePath("marker-at-7").c_str(), nullptr));
        EXPECT_EQ(reader.archiveStart, 7u);
        EXPECT_FALSE(reader.hasComment);
    }
    {
        ArchiveReader reader;
        ASSERT_TRUE(reader.OpenArchive(FixturePath("comment-stored").c_str(), nullptr));
        EXPECT_TRUE(reader.hasComment);
        EXPECT_EQ(reader.Position(), 20);  // the comment scan leaves the file where it was
    }
    {
        ArchiveReader reader;
        ASSERT_TRUE(reader.OpenArchive(FixturePath("file-header-crc").c_str(), nullptr));
        WalkArchive(reader);
        EXPECT_TRUE(reader.brokenHeader);
    }
}

// ---------------------------------------------------------------------------------------
// Marker search

struct MarkerCase {
    int64_t offset;
    bool found;
};

class MarkerSearchTest : public ArchiveTest, public testing::WithParamInterface<MarkerCase> {};

TEST_P(MarkerSearchTest, FindsTheMarkerOnlyInsideTheWindow) {
    Bytes archive((size_t)GetParam().offset, 'x');
    Append(archive, Marker());
    Append(archive, MainBlock());
    Append(archive, StoredFile("a.txt", "hello"));
    Append(archive, EndBlock());
    TempArchive file(archive);

    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenExisting(file.Path()));
    EXPECT_EQ(reader.CheckArchive(false), GetParam().found);
    EXPECT_TRUE(frontEnd.errors.empty());  // a missing marker is not reported by the check
    EXPECT_EQ(gErrorReporter.exitCode, 0);
    if (GetParam().found) {
        EXPECT_EQ(reader.archiveStart, (uint32_t)GetParam().offset);
        ASSERT_GT(reader.ReadBlockHeader(), 0);
        EXPECT_STREQ(reader.file.name, "a.txt");
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, MarkerSearchTest,
                         testing::Values(MarkerCase{0, true}, MarkerCase{1, false}, MarkerCase{6, false},
                                         MarkerCase{7, true}, MarkerCase{1000, true},
                                         MarkerCase{524272, true}, MarkerCase{524273, false}));

TEST_F(ReaderTest, FilesTooShortOrWithoutMarkerAreNotArchives) {
    const Bytes cases[] = {Bytes(), Text("Zep!"), Text("just some text, no marker in it")};
    for (const Bytes& bytes : cases) {
        TempArchive file(bytes);
        ArchiveReader reader;
        EXPECT_FALSE(reader.OpenArchive(file.Path(), nullptr));
        EXPECT_FALSE(reader.IsOpen());
    }
    EXPECT_EQ(frontEnd.errors, std::vector<std::string>(3, "The archive is either in unknown format or damaged"));
}

TEST_F(ReaderTest, MissingFileIsReportedAsCannotOpen) {
    ArchiveReader reader;
    std::string path = testing::TempDir() + "archive_test_does_not_exist.zep";
    EXPECT_FALSE(reader.OpenArchive(path.c_str(), nullptr));
    ASSERT_EQ(frontEnd.errors.size(), 1u);
    EXPECT_EQ(frontEnd.errors[0], "Cannot open " + path);
}

// A marker alone: there is no main header to check, so this is no archive (rather than an
// empty one judged by the values a previous header left behind).
TEST_F(ReaderTest, MarkerWithoutMainHeaderIsNotAnArchive) {
    TempArchive file(Marker());
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenExisting(file.Path()));
    EXPECT_FALSE(reader.CheckArchive(true));
}

// ---------------------------------------------------------------------------------------
// Main header

TEST_F(ReaderTest, MainHeaderCrcMismatchFailsUnlessBrokenMainIsAccepted) {
    Bytes archive = Marker();
    Bytes main = MainBlock();
    main[0] ^= 1;
    Append(archive, main);
    Append(archive, StoredFile("a.txt", "data"));
    Append(archive, EndBlock());
    TempArchive file(archive);
    {
        ArchiveReader reader;
        EXPECT_FALSE(reader.OpenArchive(file.Path(), nullptr));
        EXPECT_EQ(frontEnd.errors, (std::vector<std::string>{"The archive header is corrupt",
                                                             "The archive is either in unknown format or damaged"}));
    }
    frontEnd.errors.clear();
    {
        ArchiveReader reader;
        ASSERT_TRUE(reader.OpenExisting(file.Path()));
        EXPECT_TRUE(reader.CheckArchive(true));
        EXPECT_EQ(frontEnd.errors, std::vector<std::string>{"The archive header is corrupt"});
        ASSERT_GT(reader.ReadBlockHeader(), 0);
        EXPECT_STREQ(reader.file.name, "a.txt");
    }
    EXPECT_EQ(gErrorReporter.exitCode, 0);
}

TEST_F(ReaderTest, MainFlagsAndEncryptionVersion) {
    struct Case {
        uint16_t flags;
        int version;
        bool accepted;
        int exitCode;
    } cases[] = {
        {MAIN_SOLID, -1, true, 0},
        {MAIN_HAS_OLD_COMMENT, -1, true, 0},
        {0, 36, true, 0},
        {0, 37, false, 1},
    };
    for (const Case& c : cases) {
        gErrorReporter.exitCode = 0;
        Bytes archive = Marker();
        Append(archive, MainBlock(c.flags, c.version));
        Append(archive, EndBlock());
        TempArchive file(archive);
        ArchiveReader reader;
        ASSERT_TRUE(reader.OpenExisting(file.Path()));
        EXPECT_EQ(reader.CheckArchive(false), c.accepted) << c.version;
        EXPECT_EQ(gErrorReporter.exitCode, c.exitCode) << c.version;
        if (c.accepted) {
            EXPECT_EQ(reader.isSolid, (c.flags & MAIN_SOLID) != 0);
            EXPECT_EQ(reader.hasComment, (c.flags & MAIN_HAS_OLD_COMMENT) != 0);
            EXPECT_EQ(reader.main.encryptionVersion, c.version < 0 ? 0 : c.version);
        }
    }
    EXPECT_TRUE(frontEnd.errors.empty());
}

// ---------------------------------------------------------------------------------------
// Damaged and truncated headers

// The broken blocks below follow a good file, so the comment scan of the open never reaches
// them (it would report them too).
TEST_F(ReaderTest, HeadSizeBelowSevenEndsTheReading) {
    Bytes archive = Marker();
    Append(archive, MainBlock());
    Append(archive, StoredFile("first.txt", "1"));
    Append(archive, Block(0x77, 0, Bytes(), 6));
    Append(archive, StoredFile("a.txt", "data"));
    TempArchive file(archive);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    reader.SkipToNextBlock();
    EXPECT_EQ(reader.ReadBlockHeader(), 0);
    EXPECT_TRUE(reader.brokenHeader);
    EXPECT_EQ(gErrorReporter.exitCode, 3);
    EXPECT_EQ(frontEnd.errors, std::vector<std::string>{"The file \"???\" header is corrupt"});
}

TEST_F(ReaderTest, BrokenFileHeaderIsReportedOnceAndStillReturned) {
    Entry broken;
    broken.name = Text("dir/broken.txt");
    broken.data = Text("payload");
    broken.breakCrc = true;
    Bytes archive = Marker();
    Append(archive, MainBlock());
    Append(archive, StoredFile("first.txt", "1"));
    Append(archive, broken.All());
    Append(archive, StoredFile("next.txt", "more"));
    Append(archive, EndBlock());
    TempArchive file(archive);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    ASSERT_GT(reader.FindBlockOfType(FILE_BLOCK), 0);
    reader.SkipToNextBlock();
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_STREQ(reader.file.name, "dir\\broken.txt");
    EXPECT_EQ(reader.file.unpSize, 7);
    EXPECT_TRUE(reader.brokenHeader);
    reader.SkipToNextBlock();
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_STREQ(reader.file.name, "next.txt");
    EXPECT_EQ(gErrorReporter.exitCode, 1);
    EXPECT_EQ(frontEnd.errors, std::vector<std::string>{"The file \"dir\\broken.txt\" header is corrupt"});
}

TEST_F(ReaderTest, BrokenSubBlockHeaderGetsMarkedName) {
    Entry sub;
    sub.type = SUB_BLOCK;
    sub.name = Text("STM");
    sub.breakCrc = true;
    Bytes archive = Marker();
    Append(archive, MainBlock());
    Append(archive, StoredFile("a.txt", "x"));
    Append(archive, sub.All());
    TempArchive file(archive);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    ASSERT_GT(reader.FindBlockOfType(SUB_BLOCK), 0);
    EXPECT_STREQ(reader.sub.name, "STM- ???");
    EXPECT_EQ(frontEnd.errors, std::vector<std::string>{"The file \"STM- ???\" header is corrupt"});
}

// Only the parsed fields are covered by the CRC with flag 0x0008; trailing bytes are not.
TEST_F(ReaderTest, CrcOfParsedFieldsOnlyIgnoresTrailingBytes) {
    Entry e;
    e.flags = ENTRY_CRC_PARSED_ONLY;
    e.data = Text("abc");
    Bytes header = e.Header();
    size_t parsedEnd = header.size();
    header.insert(header.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    header[5] = (uint8_t)header.size();  // headSize takes the extra bytes
    SetHeaderCrc(header, parsedEnd);
    Bytes archive = Marker();
    Append(archive, MainBlock());
    Append(archive, header);
    Append(archive, e.data);
    Append(archive, EndBlock());
    TempArchive file(archive);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_FALSE(reader.brokenHeader);
    EXPECT_EQ(reader.nextBlockPos - reader.blockPos, (int64_t)header.size() + 3);
    reader.SkipToNextBlock();
    EXPECT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_EQ(reader.currentBlockType, END_BLOCK);
    EXPECT_TRUE(frontEnd.errors.empty());
}

TEST_F(ReaderTest, TruncatedDataIsUnexpectedEndButCleanEndIsSilent) {
    Bytes archive = Marker();
    Append(archive, MainBlock());
    Append(archive, StoredFile("a.txt", "complete"));
    {
        TempArchive file(archive);
        ArchiveReader reader;
        ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
        ASSERT_GT(reader.ReadBlockHeader(), 0);
        reader.SkipToNextBlock();
        EXPECT_EQ(reader.ReadBlockHeader(), 0);
        EXPECT_TRUE(frontEnd.errors.empty());
        EXPECT_EQ(gErrorReporter.exitCode, 0);
    }
    archive.resize(archive.size() - 3);
    {
        TempArchive file(archive);
        ArchiveReader reader;
        ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
        ASSERT_GT(reader.ReadBlockHeader(), 0);
        reader.SkipToNextBlock();
        EXPECT_EQ(reader.ReadBlockHeader(), 0);
        EXPECT_EQ(frontEnd.errors, std::vector<std::string>{"Unexpected end of archive"});
        EXPECT_EQ(gErrorReporter.exitCode, 1);
    }
}

// Headers cut anywhere must be read without crashing: missing fields read as zero.
TEST_F(ReaderTest, HeaderCutAtEveryLengthIsReadSafely) {
    Entry e;
    e.flags = ENTRY_HIGH_SIZES | ENTRY_UNICODE_NAME | ENTRY_HAS_SALT | ENTRY_EXT_TIME;
    e.name = Bytes{'n', 0x00, 0x01, 0x80, 0x61, 0x62};
    e.salt = Bytes(8, 7);
    e.extTime = {0xFF, 0xFF, 1, 2, 3};
    Bytes full = Marker();
    Append(full, MainBlock());
    Bytes header = e.Header();
    for (size_t cut = 0; cut <= header.size(); cut++) {
        Bytes archive = full;
        archive.insert(archive.end(), header.begin(), header.begin() + cut);
        TempArchive file(archive);
        ArchiveReader reader;
        ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
        int32_t size = reader.ReadBlockHeader();
        EXPECT_LE(size, (int32_t)cut);
    }
}

TEST_F(ReaderTest, NextBlockNotAfterThisOneIsCorrupt) {
    Entry e;
    e.flags = ENTRY_HIGH_SIZES;
    e.packSize = -64;  // high half 0xFFFFFFFF: the sum wraps before this block
    Bytes archive = Marker();
    Append(archive, MainBlock());
    Append(archive, StoredFile("first.txt", "1"));
    Append(archive, e.All());
    TempArchive file(archive);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    reader.SkipToNextBlock();
    EXPECT_EQ(reader.ReadBlockHeader(), 0);
    EXPECT_TRUE(reader.brokenHeader);
    EXPECT_EQ(gErrorReporter.exitCode, 3);
    EXPECT_EQ(frontEnd.errors, std::vector<std::string>{"The file \"???\" header is corrupt"});
}

// ---------------------------------------------------------------------------------------
// Sizes, blocks and searches

TEST_F(ReaderTest, HighSizesAndUnknownSize) {
    Entry high;
    high.flags = ENTRY_HIGH_SIZES;
    high.packSize = 0x100000010LL;
    high.unpSize = 0x300000020LL;
    Entry unknown;
    unknown.name = Text("b");
    unknown.unpSize = 0xFFFFFFFFLL;
    Bytes archive = Marker();
    Append(archive, MainBlock());
    Bytes h = unknown.Header();
    Append(archive, h);
    Append(archive, high.Header());
    TempArchive file(archive);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));

    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_EQ(reader.file.unpSize, 0x7FFFFFFF00000000LL);
    reader.SkipToNextBlock();
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_EQ(reader.file.packSize, 0x100000010LL);
    EXPECT_EQ(reader.file.unpSize, 0x300000020LL);
    EXPECT_STREQ(reader.file.name, "a.txt");
    EXPECT_EQ(reader.nextBlockPos, reader.blockPos + reader.file.headSize + 0x100000010LL);
}

TEST_F(ReaderTest, EndBlockAndUnknownBlockFields) {
    Bytes unknownBody;
    Put32(unknownBody, 5);
    Bytes end = {0, 0, END_BLOCK};
    Put16(end, END_HAS_DATA_CRC | END_HAS_VOLUME_NUMBER | END_NEXT_VOLUME);
    Put16(end, 13);
    Put32(end, 0x12345678);
    Put16(end, 3);
    SetHeaderCrc(end, end.size());
    Bytes archive = Marker();
    Append(archive, MainBlock());
    Append(archive, Block(0x7C, BLOCK_HAS_DATA_SIZE, unknownBody));
    Append(archive, Text("12345"));
    Append(archive, Block(TRAILER_BLOCK_79, 0, Bytes()));
    Append(archive, end);
    TempArchive file(archive);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    EXPECT_GT(reader.FindBlockOfType(END_BLOCK), 0);
    EXPECT_EQ(reader.end.flags & END_NEXT_VOLUME, END_NEXT_VOLUME);
    EXPECT_EQ(reader.end.dataCrc, 0x12345678u);
    EXPECT_EQ(reader.end.volumeNumber, 3);
}

TEST_F(ReaderTest, SearchesStopAtTheEndBlock) {
    Bytes archive = Marker();
    Append(archive, MainBlock());
    Append(archive, SubBlock("ACL", Text("sd")));
    Append(archive, StoredFile("a.txt", "x"));
    Append(archive, EndBlock());
    Append(archive, SubBlock("CMT", Text("late")));
    TempArchive file(archive);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    EXPECT_GT(reader.FindNamedSubBlock("ACL"), 0);
    reader.SkipToNextBlock();
    EXPECT_EQ(reader.FindNamedSubBlock("CMT"), 0);
    EXPECT_EQ(reader.currentBlockType, END_BLOCK);
    reader.Seek(FILE_BEGIN, 20);
    EXPECT_EQ(reader.FindBlockOfType(0x76), 0);
    EXPECT_FALSE(reader.hasComment);  // the comment after the end block is not seen
}

TEST_F(ReaderTest, CommentSubBlockBeforeTheFirstFileSetsHasComment) {
    Bytes archive = Marker();
    Append(archive, MainBlock());
    Append(archive, SubBlock("ACL", Text("x")));
    Append(archive, SubBlock("CMT", Text("script")));
    Append(archive, StoredFile("a.txt", "x"));
    Append(archive, SubBlock("XYZ", Text("x")));
    Append(archive, EndBlock());
    TempArchive file(archive);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    EXPECT_TRUE(reader.hasComment);
    EXPECT_EQ(reader.Position(), 20);
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_STREQ(reader.sub.name, "ACL");
}

TEST_F(ReaderTest, SubBlockDataSaltAndNames) {
    Entry sub;
    sub.type = SUB_BLOCK;
    sub.flags = ENTRY_HAS_SALT;
    sub.name = Text("STM");
    sub.subData = Text(":stream");
    sub.salt = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes archive = Marker();
    Append(archive, MainBlock());
    Append(archive, sub.All());
    Append(archive, SubBlock("RR", Bytes()));
    TempArchive file(archive);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_STREQ(reader.sub.name, "STM");
    ASSERT_EQ(reader.sub.subData.count, 7);
    EXPECT_EQ(memcmp(reader.sub.subData.items, ":stream", 7), 0);
    EXPECT_EQ(memcmp(reader.sub.salt, sub.salt.data(), 8), 0);
    reader.SkipToNextBlock();
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_STREQ(reader.sub.name, "RR");
    EXPECT_EQ(reader.sub.subData.count, 0);  // nothing left over from the previous one
}

// ---------------------------------------------------------------------------------------
// Names, times, normalisation

struct NameCase {
    const char* label;
    Bytes field;
    uint16_t flags;
    std::string narrow;     // as stored (OEM)
    std::u16string wide;
    bool unicodeFlagKept;
};

class EntryNameTest : public ArchiveTest, public testing::WithParamInterface<NameCase> {};

TEST_P(EntryNameTest, DecodesTheNameField) {
    const NameCase& c = GetParam();
    Entry e;
    e.flags = c.flags;
    e.name = c.field;
    Bytes archive = Marker();
    Append(archive, MainBlock());
    Append(archive, e.All());
    TempArchive file(archive);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_EQ(std::string(reader.file.name), c.narrow);
    EXPECT_EQ(Wide(reader.file), c.wide);
    EXPECT_EQ(reader.file.HasFlag(ENTRY_UNICODE_NAME), c.unicodeFlagKept);
    EXPECT_FALSE(reader.brokenHeader);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, EntryNameTest,
    testing::Values(
        NameCase{"Oem", Bytes{'G', 'r', 0x81, 0xE1, 'e'}, 0, "Gr\x81\xE1" "e", u"", false},
        NameCase{"HighByteRun", Bytes{0x61, 0x62, 0x00, 0x04, 0x40, 0x30, 0x31}, ENTRY_UNICODE_NAME, "ab",
                 u"\u0430\u0031", true},
        NameCase{"CopyRun", Bytes{0x61, 0x62, 0x63, 0x00, 0x00, 0xC0, 0x01}, ENTRY_UNICODE_NAME, "abc", u"abc",
                 true},
        NameCase{"CorrectedRun", Bytes{'a', 'b', 0x00, 0x04, 0xC0, 0x80, 0x01}, ENTRY_UNICODE_NAME, "ab",
                 u"\u0462\u0463", true},
        NameCase{"TwoByteUnit", Bytes{'x', 0x00, 0x00, 0x80, 0x34, 0x12}, ENTRY_UNICODE_NAME, "x", u"\u1234",
                 true},
        NameCase{"Utf8", Bytes{'d', 0xC3, 0xA9, '/', 'f'}, ENTRY_UNICODE_NAME, "d\x82\\f", u"d\u00e9\\f", true},
        NameCase{"EmptyEncodingClearsFlag", Bytes{'a', 'b', 0x00}, ENTRY_UNICODE_NAME, "ab", u"", false},
        NameCase{"InvalidUtf8ClearsFlag", Bytes{0xFF, 'a'}, ENTRY_UNICODE_NAME, "", u"", false},
        NameCase{"SlashesBecomeBackslashes", Bytes{'a', '/', 'b', '/', 'c'}, 0, "a\\b\\c", u"", false}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// Copy runs may point past the field and past the narrow name's zero; the result stays
// within the 1024-unit name and is terminated.
TEST_F(ReaderTest, CompactNameRunsStayWithinTheName) {
    Bytes field = {'a', 0x00, 0x00};
    for (int i = 0; i < 40; i++) {
        field.push_back(0xFF);  // four copy runs per flag byte
        for (int k = 0; k < 4; k++)
            field.push_back(0x7F);  // 129 units each
    }
    Entry e;
    e.flags = ENTRY_UNICODE_NAME;
    e.name = field;
    Bytes archive = Marker();
    Append(archive, MainBlock());
    Append(archive, e.All());
    TempArchive file(archive);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_EQ(Wide(reader.file).size(), 1u);  // 'a', then the field's zero ends the string
    EXPECT_EQ(reader.file.wideName[NAME_CAPACITY - 1], 0);
}

TEST_F(ReaderTest, LongNameFieldIsCutAndFollowingFieldsParsedFromThere) {
    Entry e;
    e.name = Bytes(5000, 'n');
    e.flags = ENTRY_HAS_SALT;
    e.salt = Bytes(8, 0x11);
    Bytes header = e.Header();
    // The salt the reader sees starts after the first 4095 name bytes.
    Bytes archive = Marker();
    Append(archive, MainBlock());
    Append(archive, header);
    TempArchive file(archive);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_EQ(strlen(reader.file.name), NAME_CAPACITY - 1);
    EXPECT_EQ(reader.file.salt[0], 'n');
}

TEST_F(ReaderTest, ExtendedTimes) {
    FileDateTime base;
    FromDosTime(base, 0x5A8C6A31);
    {
        Entry e;
        e.flags = ENTRY_EXT_TIME;
        e.extTime = {0x00, 0xD0, 0x12};  // mode 0xD000: modified +1 s, one sub-second byte
        Bytes archive = Marker();
        Append(archive, MainBlock());
        Append(archive, e.All());
        TempArchive file(archive);
        ArchiveReader reader;
        ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
        ASSERT_GT(reader.ReadBlockHeader(), 0);
        EXPECT_FALSE(reader.brokenHeader);
        EXPECT_EQ(reader.file.modified.second, base.second + 1);
        EXPECT_EQ(reader.file.modified.minute, base.minute);
        EXPECT_EQ(reader.file.modified.subSecond, 0x12 * 65536);
        EXPECT_EQ(reader.file.created.year, 0);
        EXPECT_EQ(reader.file.accessed.year, 0);
        EXPECT_EQ(reader.file.archived.year, 0);
    }
    {
        // Modification not announced (keeps dosTime), creation with 3 bytes, access with 2,
        // archiving with none.
        Entry e;
        e.flags = ENTRY_EXT_TIME;
        Bytes ext;
        Put16(ext, 0x0BA8);
        Put32(ext, 0x4A210000);  // creation: 2017-01-01 00:00:00
        ext.insert(ext.end(), {0x01, 0x02, 0x03});
        Put32(ext, 0x4A420000);  // access: 2017-02-02
        ext.insert(ext.end(), {0x04, 0x05});
        Put32(ext, 0x4A630000);  // archiving: 2017-03-03
        e.extTime = ext;
        Bytes archive = Marker();
        Append(archive, MainBlock());
        Append(archive, e.All());
        TempArchive file(archive);
        ArchiveReader reader;
        ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
        ASSERT_GT(reader.ReadBlockHeader(), 0);
        EXPECT_FALSE(reader.brokenHeader);
        EXPECT_EQ(reader.file.modified.second, base.second);
        EXPECT_EQ(reader.file.modified.subSecond, 0);
        EXPECT_EQ(reader.file.created.year, 2017);
        EXPECT_EQ(reader.file.created.subSecond, 0x030201);  // the first byte stored is the lowest
        EXPECT_EQ(reader.file.accessed.month, 2);
        EXPECT_EQ(reader.file.accessed.subSecond, 0x050400);
        EXPECT_EQ(reader.file.archived.day, 3);
        EXPECT_EQ(reader.file.archived.subSecond, 0);
    }
}

TEST_F(ReaderTest, FileHeaderNormalisation) {
    struct Case {
        uint8_t version;
        uint8_t host;
        uint16_t flags;
        uint32_t attributes;
        bool directory;
        uint32_t expectedAttributes;
    } cases[] = {
        {15, HOST_MSDOS, 0, 0x11, true, 0x11},          // old entries: the attribute makes a folder
        {29, HOST_WIN32, 0, 0x10, false, 0x10},         // newer ones need the flags
        {29, 6, ENTRY_DIRECTORY, 0x41ED, true, 0x10},   // foreign hosts get plain attributes
        {29, 7, 0, 0x81A4, false, 0x20},
        {29, HOST_UNIX, 0, 0x81A4, false, 0x81A4},      // kept here; replaced only on extraction
    };
    for (const Case& c : cases) {
        Entry e;
        e.unpackVersion = c.version;
        e.hostSystem = c.host;
        e.flags = c.flags;
        e.attributes = c.attributes;
        Bytes archive = Marker();
        Append(archive, MainBlock());
        Append(archive, e.All());
        TempArchive file(archive);
        ArchiveReader reader;
        ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
        ASSERT_GT(reader.ReadBlockHeader(), 0);
        EXPECT_EQ(reader.IsDirectory(), c.directory) << (int)c.host << " " << c.attributes;
        EXPECT_EQ(reader.file.attributes, c.expectedAttributes) << (int)c.host;
    }
}

// ---------------------------------------------------------------------------------------
// Encrypted headers

namespace {

const char PASSWORD[] = "secret";
const uint8_t SALT[8] = {9, 8, 7, 6, 5, 4, 3, 2};

Bytes EncryptedArchive(const char* password, int version, bool zeroTailEnd) {
    Bytes archive = Marker();
    Append(archive, MainBlock(MAIN_HEADERS_ENCRYPTED, version >= 36 ? version : -1));
    Entry e;
    e.name = Text("hidden.txt");
    e.data = Text("0123456789abcdef");
    Append(archive, EncryptedHeader(e.Header(), password, SALT, version >= 36));
    Append(archive, e.data);
    if (zeroTailEnd) {
        // Two cipher units, so that zeroing the stored tail leaves the first one intact.
        Bytes end = Block(END_BLOCK, END_ZERO_TAIL_OK, Bytes(16, 0));
        end[0] ^= 0xFF;  // fails its check; the stored tail must save it
        Bytes stored = EncryptedHeader(end, password, SALT, version >= 36);
        for (size_t i = stored.size() - 7; i < stored.size(); i++)
            stored[i] = 0;
        Append(archive, stored);
    } else {
        Append(archive, EncryptedHeader(EndBlock(), password, SALT, version >= 36));
    }
    return archive;
}

}  // namespace

TEST_F(ReaderTest, EncryptedHeadersWithThePasswordFromTheOptions) {
    TempArchive file(EncryptedArchive(PASSWORD, 29, false));
    ExtractOptions options;
    strcpy(options.password, PASSWORD);
    ArchiveReader reader(&options);
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    EXPECT_TRUE(reader.headersEncrypted);
    EXPECT_EQ(frontEnd.passwordQuestions, 0);
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_STREQ(reader.file.name, "hidden.txt");
    // Salt and padding lie between this header and its data.
    EXPECT_EQ(reader.nextBlockPos - reader.file.packSize, reader.blockPos + 8 + 48);
    reader.Seek(FILE_BEGIN, reader.nextBlockPos - reader.file.packSize);
    char data[17] = {};
    reader.Read(data, 16);
    EXPECT_STREQ(data, "0123456789abcdef");
    reader.SkipToNextBlock();
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_EQ(reader.currentBlockType, END_BLOCK);
    EXPECT_TRUE(frontEnd.errors.empty());
}

TEST_F(ReaderTest, EncryptedHeadersAskForThePasswordDuringTheCommentScan) {
    TempArchive file(EncryptedArchive(PASSWORD, 29, true));
    frontEnd.password = PASSWORD;
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    EXPECT_EQ(frontEnd.passwordQuestions, 1);
    EXPECT_EQ(frontEnd.lastPasswordKind, PASSWORD_ARCHIVE);
    EXPECT_STREQ(reader.options->password, PASSWORD);
    EXPECT_GT(reader.FindBlockOfType(END_BLOCK), 0);  // accepted through its zero tail
    EXPECT_EQ(frontEnd.passwordQuestions, 1);
    EXPECT_TRUE(frontEnd.errors.empty());
    EXPECT_EQ(gErrorReporter.exitCode, 0);
}

TEST_F(ReaderTest, WrongPasswordClosesTheArchive) {
    TempArchive file(EncryptedArchive(PASSWORD, 29, false));
    ExtractOptions options;
    strcpy(options.password, "wrong");
    ArchiveReader reader(&options);
    ASSERT_TRUE(reader.OpenExisting(file.Path()));
    EXPECT_TRUE(reader.CheckArchive(true));  // the failure shows in the closed file
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_TRUE(reader.brokenHeader);
    EXPECT_EQ(gErrorReporter.exitCode, 3);
    EXPECT_EQ(frontEnd.errors, std::vector<std::string>{"CRC failed in the encrypted file " +
                                                        std::string(file.Path()) + " (wrong password ?)"});
    EXPECT_EQ(reader.ReadBlockHeader(), 0);
}

TEST_F(ReaderTest, EncryptionVersion36KeepsTheHashInput) {
    // A password long enough for the two hashing modes to give different keys.
    const char* longPassword = "a password well over thirty-two characters long";
    Bytes archive = Marker();
    Append(archive, MainBlock(MAIN_HEADERS_ENCRYPTED, 36));
    Entry e;
    e.name = Text("v36.txt");
    Append(archive, EncryptedHeader(e.Header(), longPassword, SALT, true));
    TempArchive file(archive);
    ExtractOptions options;
    strcpy(options.password, longPassword);
    ArchiveReader reader(&options);
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_STREQ(reader.file.name, "v36.txt");
}

TEST_F(ReaderTest, RefusedPasswordEndsTheRun) {
    TempArchive file(EncryptedArchive(PASSWORD, 29, false));
    EXPECT_EXIT(
        {
            SetFrontEnd(&frontEnd);
            ArchiveReader reader;
            reader.OpenArchive(file.Path(), nullptr);
        },
        testing::ExitedWithCode(255), "");
}
