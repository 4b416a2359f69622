// The archive reader against the conformance fixtures and against small archives built here
// for what the fixtures do not reach: the marker search window, the main header, damaged and
// truncated headers, high sizes, unknown blocks and the block searches.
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
#include "archive/packed_stream.h"
#include "archive_test_blocks.h"
#include "platform/charset.h"

using namespace archive_test;

namespace {

// The name of an entry as the extraction shows it: the Unicode form when there is one,
// else the OEM name in the ANSI code page; '/' as separator for comparing with manifests.
std::string DisplayName(const EntryHeader& e) {
    // Tests ArchiveReader by reading whole archives block by block. Conformance fixtures on disk
    // are walked with WalkArchive and compared against the expected exit code, logged errors,
    // block types and the files listed in each fixture's manifest. Small archives assembled in
    // memory cover marker offsets, main header flags, damaged or cut headers, 64-bit sizes,
    // unknown blocks and the block searches. For stored entries, WalkArchive copies the data
    // through a PackedStream into memory, so sizes and CRCs are checked too. DisplayName and
    // ManifestFiles bring both sides to the same '/'-separated names before comparing. The reader
    // reports through frontEnd.errors and gRun.exitCode, which the tests read after each step.
    char narrow[4 * NAME_CAPACITY];
    // A non-empty wideName wins; only entries without a Unicode form fall back to converting the
    // stored OEM bytes.
    if (e.wideName[0] != 0)
        WideToAnsi(e.wideName, narrow, sizeof narrow);
    else
        OemToAnsi(e.name, narrow, sizeof narrow);
    std::string s = narrow;
    // After reading, separators are '\\', so they are turned back into '/' to match the manifests.
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

// What the walk keeps of one file entry. dataCrcMatches stays false for anything not read back,
// such as directories and entries that are not stored.
struct WalkedEntry {
    std::string name;
    bool directory;
    int64_t unpSize;
    bool dataCrcMatches;
};

// Reads every block; stored entries' data is read back through the sub-block stream so
// that sizes and data CRCs are checked too.
struct Walk {
    // types records every block read, including unknown ones and the end block; files holds only
    // FILE_BLOCK entries.
    std::vector<uint8_t> types;
    std::vector<WalkedEntry> files;
};

Walk WalkArchive(ArchiveReader& reader) {
    Walk walk;
    // The loop stops on a closed reader, on a header read of 0 or less, or at the end block. An
    // archive without an end block therefore ends when the next read fails.
    while (reader.IsOpen() && reader.ReadBlockHeader() > 0) {
        walk.types.push_back((uint8_t)reader.currentBlockType);
        if (reader.currentBlockType == FILE_BLOCK) {
            const EntryHeader& e = reader.file;
            bool matches = false;
            if (e.method == METHOD_STORE && !reader.IsDirectory()) {
                GrowArray<uint8_t> out;
                PackedStream s;
                s.showProgress = false;
                // The memory limit is one byte above unpSize, so a complete entry fits in full.
                s.SetUnpackToMemory(&out, (uint32_t)e.unpSize + 1);
                s.SetFiles(&reader, nullptr);
                s.packedRemaining = e.packSize;
                // Packed data sits right before the next block, so the seek goes back packSize
                // bytes from nextBlockPos.
                reader.Seek(FILE_BEGIN, reader.nextBlockPos - e.packSize);
                s.CopyStored(e.unpSize);
                // Both the CRC and the written count must match; the stored CRC is compared with
                // the inverted running CRC.
                matches = ~s.unpackedCrc == e.dataCrc && s.unpackedWritten == e.unpSize;
            }
            walk.files.push_back({DisplayName(e), reader.IsDirectory(), e.unpSize, matches});
        }
        // The end block is pushed onto types before the walk stops, which is why the expected
        // lists end in E.
        if (reader.currentBlockType == END_BLOCK)
            break;
        reader.SkipToNextBlock();
    }
    return walk;
}

// Each fixture lives in a folder named after itself: <name>/<name>.zep under the conformance
// headers directory.
std::string FixturePath(const std::string& name) {
    return std::string(ZEP_TEST_DATA) + "/../conformance/headers/" + name + "/" + name + ".zep";
}

// The manifest's file list: the names and sizes, read with a tiny scanner (the manifests are
// machine-written with one key per line).
std::map<std::string, int64_t> ManifestFiles(const std::string& name) {
    // The whole manifest is read into one string. A missing file gives an empty string, hence no
    // "files" key and an empty map.
    std::ifstream in(std::string(ZEP_TEST_DATA) + "/../conformance/headers/" + name + "/manifest.json");
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    std::map<std::string, int64_t> files;
    size_t start = text.find("\"files\": {");
    // The text "files": { is 10 characters long, so the character at start + 10 is '}' exactly
    // when the object is empty.
    if (start == std::string::npos || text.compare(start + 10, 1, "}") == 0)
        return files;
    // The file list ends at the first newline followed by one space, '}' and a comma.
    size_t stop = text.find("\n },", start);
    size_t pos = start;
    // Each file name begins a line with two spaces and a quote, so the name itself starts 4
    // characters after the newline.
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
        // WideToAnsi is the same conversion DisplayName applies to Unicode names, so both sides of
        // the comparison go through one path.
        WideToAnsi(units.c_str(), utf8, sizeof utf8);
        // The size value follows the 8 characters of "size": after the name. Scanning then resumes
        // from the end of the name for the next entry.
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
    // The fixture's folder and file name; it also becomes the test name, with '-' turned into '_'.
    const char* name;
    int exitCode;                     // what reading the headers alone raises
    std::vector<std::string> errors;  // error lines the reader logs
    std::vector<uint8_t> types;       // block types in order (empty: not checked)
};

class ReaderFixtureTest : public ArchiveTest, public testing::WithParamInterface<FixtureCase> {};

// Each fixture is opened and walked to its end block or first failed read. It is then judged on
// the exit code, the logged errors, the block order when one is given, and every file in its
// manifest.
TEST_P(ReaderFixtureTest, WalksEveryBlockAndMatchesTheManifest) {
    const FixtureCase& c = GetParam();
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(FixturePath(c.name).c_str(), nullptr));
    Walk walk = WalkArchive(reader);

    EXPECT_EQ(gRun.exitCode, c.exitCode);
    EXPECT_EQ(frontEnd.errors, c.errors);
    if (!c.types.empty()) {
        EXPECT_EQ(walk.types, c.types);
    }
    // Every file the extraction must produce is an entry of that name, size and data CRC.
    for (const auto& f : ManifestFiles(c.name)) {
        bool found = false;
        // Entries are matched by name only. Every walked entry of that name must be a regular file
        // of the manifest size whose stored data checks out.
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

// Short names for the block types keep the expected type lists below readable.
const uint8_t M = MAIN_BLOCK, F = FILE_BLOCK, S = SUB_BLOCK, E = END_BLOCK;

// no-end-block ends after two files without any error. trailer-76 and unknown-blocks show that
// blocks of unknown types are listed and skipped. file-header-crc is the only case with an error
// and exit code 1.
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
        // gtest parameter names may hold only letters, digits and underscores, so each '-' becomes
        // '_'.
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
        // The seven bytes in front of the marker are counted in archiveStart.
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
        // The walk reads past the broken header, and brokenHeader is still set once it is done.
        EXPECT_TRUE(reader.brokenHeader);
    }
}

// ---------------------------------------------------------------------------------------
// Marker search

struct MarkerCase {
    // How many filler bytes precede the marker, and whether CheckArchive should find it.
    int64_t offset;
    bool found;
};

class MarkerSearchTest : public ArchiveTest, public testing::WithParamInterface<MarkerCase> {};

TEST_P(MarkerSearchTest, FindsTheMarkerOnlyInsideTheWindow) {
    // The archive starts with offset bytes of 'x', followed by an ordinary marker, main header,
    // one stored file and end block.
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
    EXPECT_EQ(gRun.exitCode, 0);
    if (GetParam().found) {
        // When the marker is found, archiveStart equals its offset and the next header read is the
        // file behind the main header.
        EXPECT_EQ(reader.archiveStart, (uint32_t)GetParam().offset);
        ASSERT_GT(reader.ReadBlockHeader(), 0);
        EXPECT_STREQ(reader.file.name, "a.txt");
    }
}

// Offsets 0 and 7 are found but 1 and 6 are not. 524272 is the last offset accepted, and 524273
// falls one byte past the window.
INSTANTIATE_TEST_SUITE_P(Offsets, MarkerSearchTest,
                         testing::Values(MarkerCase{0, true}, MarkerCase{1, false}, MarkerCase{6, false},
                                         MarkerCase{7, true}, MarkerCase{1000, true},
                                         MarkerCase{524272, true}, MarkerCase{524273, false}));

TEST_F(ReaderTest, FilesTooShortOrWithoutMarkerAreNotArchives) {
    // An empty file, a four-byte file and plain text without a marker each fail to open and leave
    // the reader closed.
    const Bytes cases[] = {Bytes(), Text("Zep!"), Text("just some text, no marker in it")};
    for (const Bytes& bytes : cases) {
        TempArchive file(bytes);
        ArchiveReader reader;
        EXPECT_FALSE(reader.OpenArchive(file.Path(), nullptr));
        EXPECT_FALSE(reader.IsOpen());
    }
    // Each of the three attempts logs the same single error.
    EXPECT_EQ(frontEnd.errors, std::vector<std::string>(3, "The archive is either in unknown format or damaged"));
}

TEST_F(ReaderTest, MissingFileIsReportedAsCannotOpen) {
    ArchiveReader reader;
    std::string path = testing::TempDir() + "archive_test_does_not_exist.zep";
    // The failure is one error line that carries the path and the system's reason.
    EXPECT_FALSE(reader.OpenArchive(path.c_str(), nullptr));
    ASSERT_EQ(frontEnd.errors.size(), 1u);
    EXPECT_EQ(frontEnd.errors[0], "Cannot open " + path + ": No such file or directory");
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
    // Flipping a bit in the first byte makes the header disagree with its stored CRC.
    main[0] ^= 1;
    Append(archive, main);
    Append(archive, StoredFile("a.txt", "data"));
    Append(archive, EndBlock());
    TempArchive file(archive);
    {
        ArchiveReader reader;
        // OpenArchive logs the corrupt header, then the generic unknown-format error, and returns
        // false.
        EXPECT_FALSE(reader.OpenArchive(file.Path(), nullptr));
        EXPECT_EQ(frontEnd.errors, (std::vector<std::string>{"The archive header is corrupt",
                                                             "The archive is either in unknown format or damaged"}));
    }
    frontEnd.errors.clear();
    {
        ArchiveReader reader;
        ASSERT_TRUE(reader.OpenExisting(file.Path()));
        // CheckArchive(true) logs the corrupt header but accepts the archive, and reading goes on
        // with the file after it.
        EXPECT_TRUE(reader.CheckArchive(true));
        EXPECT_EQ(frontEnd.errors, std::vector<std::string>{"The archive header is corrupt"});
        ASSERT_GT(reader.ReadBlockHeader(), 0);
        EXPECT_STREQ(reader.file.name, "a.txt");
    }
    // Neither path sets a nonzero exit code.
    EXPECT_EQ(gRun.exitCode, 0);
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
        // A rejected version sets the exit code, so it is cleared before each case.
        gRun.exitCode = 0;
        Bytes archive = Marker();
        Append(archive, MainBlock(c.flags, c.version));
        Append(archive, EndBlock());
        TempArchive file(archive);
        ArchiveReader reader;
        ASSERT_TRUE(reader.OpenExisting(file.Path()));
        // Encryption version 36 is accepted and 37 is rejected with exit code 1, and neither logs
        // an error.
        EXPECT_EQ(reader.CheckArchive(false), c.accepted) << c.version;
        EXPECT_EQ(gRun.exitCode, c.exitCode) << c.version;
        if (c.accepted) {
            EXPECT_EQ(reader.isSolid, (c.flags & MAIN_SOLID) != 0);
            EXPECT_EQ(reader.hasComment, (c.flags & MAIN_HAS_OLD_COMMENT) != 0);
            // When MainBlock is given version -1, encryptionVersion reads as 0.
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
    // A block with a head size of 6, placed after a good file so that the open's scan stops before
    // it.
    Append(archive, Block(0x77, 0, Bytes(), 6));
    Append(archive, StoredFile("a.txt", "data"));
    TempArchive file(archive);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    reader.SkipToNextBlock();
    EXPECT_EQ(reader.ReadBlockHeader(), 0);
    EXPECT_TRUE(reader.brokenHeader);
    EXPECT_EQ(gRun.exitCode, 3);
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
    // FindBlockOfType stops at first.txt, so the broken header is the next one read.
    ASSERT_GT(reader.FindBlockOfType(FILE_BLOCK), 0);
    reader.SkipToNextBlock();
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_STREQ(reader.file.name, "dir\\broken.txt");
    EXPECT_EQ(reader.file.unpSize, 7);
    // A header with a bad CRC is still returned with its fields, the name already normalised to
    // '\\', and brokenHeader set.
    EXPECT_TRUE(reader.brokenHeader);
    reader.SkipToNextBlock();
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_STREQ(reader.file.name, "next.txt");
    // This damage gives exit code 1, not the 3 of an unreadable header, and the file after it
    // reads normally.
    EXPECT_EQ(gRun.exitCode, 1);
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
    // In the block layout used here (2 CRC bytes, the type, 2 flag bytes, then the head size),
    // byte 5 is the low byte of the head size, so the 4 extra bytes are counted in it.
    header[5] = (uint8_t)header.size();  // headSize takes the extra bytes
    // The CRC is taken over the parsed fields only, leaving the 4 extra bytes outside it.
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
    // The next block lies after the whole header, extra bytes included, plus the 3 data bytes of
    // "abc".
    EXPECT_EQ(reader.nextBlockPos - reader.blockPos, (int64_t)header.size() + 3);
    reader.SkipToNextBlock();
    EXPECT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_EQ(reader.currentBlockType, END_BLOCK);
    EXPECT_TRUE(frontEnd.errors.empty());
}

// Neither archive has an end block. The first ends right after the data; the second loses the last
// 3 of the 8 data bytes.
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
        // Running out exactly at a block boundary returns 0 with no error and no exit code.
        EXPECT_EQ(reader.ReadBlockHeader(), 0);
        EXPECT_TRUE(frontEnd.errors.empty());
        EXPECT_EQ(gRun.exitCode, 0);
    }
    archive.resize(archive.size() - 3);
    {
        TempArchive file(archive);
        ArchiveReader reader;
        ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
        ASSERT_GT(reader.ReadBlockHeader(), 0);
        reader.SkipToNextBlock();
        EXPECT_EQ(reader.ReadBlockHeader(), 0);
        // Data that runs past the end of the file logs one error and sets exit code 1.
        EXPECT_EQ(frontEnd.errors, std::vector<std::string>{"Unexpected end of archive"});
        EXPECT_EQ(gRun.exitCode, 1);
    }
}

// Headers cut anywhere must be read without crashing: missing fields read as zero.
TEST_F(ReaderTest, HeaderCutAtEveryLengthIsReadSafely) {
    // The flags switch on every optional field (high sizes, the compact Unicode name, the salt and
    // the extended times), so the cuts fall inside each of them in turn.
    Entry e;
    e.flags = ENTRY_HIGH_SIZES | ENTRY_UNICODE_NAME | ENTRY_HAS_SALT | ENTRY_EXT_TIME;
    e.name = Bytes{'n', 0x00, 0x01, 0x80, 0x61, 0x62};
    e.salt = Bytes(8, 7);
    e.extTime = {0xFF, 0xFF, 1, 2, 3};
    Bytes full = Marker();
    Append(full, MainBlock());
    Bytes header = e.Header();
    // Every prefix length from 0 to the whole header is tried, each as the final bytes of its own
    // archive.
    for (size_t cut = 0; cut <= header.size(); cut++) {
        Bytes archive = full;
        archive.insert(archive.end(), header.begin(), header.begin() + cut);
        TempArchive file(archive);
        ArchiveReader reader;
        ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
        int32_t size = reader.ReadBlockHeader();
        // ReadBlockHeader never reports more bytes than the cut left in the file.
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
    EXPECT_EQ(gRun.exitCode, 3);
    EXPECT_EQ(frontEnd.errors, std::vector<std::string>{"The file \"???\" header is corrupt"});
}

// ---------------------------------------------------------------------------------------
// Sizes, blocks and searches

TEST_F(ReaderTest, HighSizesAndUnknownSize) {
    // The second entry uses ENTRY_HIGH_SIZES for a 33-bit pack size and a 34-bit unpacked size.
    // The first stores 0xFFFFFFFF as its size without high sizes.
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
    // Without high sizes, 0xFFFFFFFF marks an unknown size and reads as 0x7FFFFFFF00000000.
    EXPECT_EQ(reader.file.unpSize, 0x7FFFFFFF00000000LL);
    reader.SkipToNextBlock();
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_EQ(reader.file.packSize, 0x100000010LL);
    EXPECT_EQ(reader.file.unpSize, 0x300000020LL);
    // The second entry keeps Entry's default name, "a.txt".
    EXPECT_STREQ(reader.file.name, "a.txt");
    // nextBlockPos adds the full 64-bit pack size, even though that lies far past the end of this
    // small file.
    EXPECT_EQ(reader.nextBlockPos, reader.blockPos + reader.file.headSize + 0x100000010LL);
}

TEST_F(ReaderTest, EndBlockAndUnknownBlockFields) {
    Bytes unknownBody;
    Put32(unknownBody, 5);
    // The end block is built by hand: two zero bytes, the type, flags, head size 13 (2 + 1 + 2 + 2
    // + 4 + 2 bytes), the data CRC and the volume number. SetHeaderCrc is then applied over all 13
    // bytes.
    Bytes end = {0, 0, END_BLOCK};
    Put16(end, END_HAS_DATA_CRC | END_HAS_VOLUME_NUMBER | END_NEXT_VOLUME);
    Put16(end, 13);
    Put32(end, 0x12345678);
    Put16(end, 3);
    SetHeaderCrc(end, end.size());
    Bytes archive = Marker();
    Append(archive, MainBlock());
    // The unknown type 0x7C announces 5 data bytes in its body and "12345" supplies them, so the
    // search must step over them to reach the next block.
    Append(archive, Block(0x7C, BLOCK_HAS_DATA_SIZE, unknownBody));
    Append(archive, Text("12345"));
    Append(archive, Block(TRAILER_BLOCK_79, 0, Bytes()));
    Append(archive, end);
    TempArchive file(archive);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.Path(), nullptr));
    // The search passes the unknown block and the empty 0x79 trailer to reach the end block, whose
    // optional fields are all read.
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
    // The search for CMT stops at the end block with 0 and leaves it as the current block; the CMT
    // behind it is never examined.
    EXPECT_EQ(reader.FindNamedSubBlock("CMT"), 0);
    EXPECT_EQ(reader.currentBlockType, END_BLOCK);
    // Offset 20 is where the first block after the main header starts in these built archives.
    reader.Seek(FILE_BEGIN, 20);
    // With no 0x76 block before the end block, this search also returns 0.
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
    // CMT sits between ACL and the first file, so the open's comment scan finds it. The scan then
    // returns the file to offset 20, where reading restarts at ACL.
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
    // The salt that ENTRY_HAS_SALT announces is read along with the sub-block's data.
    EXPECT_EQ(memcmp(reader.sub.salt, sub.salt.data(), 8), 0);
    reader.SkipToNextBlock();
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_STREQ(reader.sub.name, "RR");
    EXPECT_EQ(reader.sub.subData.count, 0);  // nothing left over from the previous one
}
