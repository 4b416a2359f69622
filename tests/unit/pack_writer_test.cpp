// The archive writer and its header encoding: the bytes it lays down are parsed here field by
// field (header CRCs included) and read back through the archive reader; large sizes are
// checked with headers that claim them, not with large files.
#include <unistd.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "pack/archive_writer.h"
#include "pack/byte_sink.h"
#include "pack/header_encoder.h"
#include "platform/crc32.h"
#include "run/error_reporter.h"

namespace {

typedef std::vector<uint8_t> Bytes;

uint32_t Le16(const uint8_t* p) { return p[0] | (uint32_t)p[1] << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// One block as the test reads it from the raw bytes, independent of the reader.
struct RawBlock {
    size_t offset = 0;
    uint8_t type = 0;
    uint32_t flags = 0;
    size_t headSize = 0;
    bool crcOk = false;
    uint64_t packSize = 0, unpSize = 0;
    uint32_t dataCrc = 0, dosTime = 0, attributes = 0;
    uint8_t host = 0, unpackVersion = 0, method = 0;
    std::string name;
    Bytes ext;   // bytes after the name
    Bytes data;  // the packed data after the header
};

// Walks marker, main header and blocks; every header's CRC is checked on the way.
std::vector<RawBlock> ParseBlocks(const Bytes& a, size_t start = 0) {
    std::vector<RawBlock> blocks;
    EXPECT_GE(a.size(), start + MARKER_SIZE);
    EXPECT_EQ(0, memcmp(a.data() + start, MarkerBytes(), MARKER_SIZE));
    size_t pos = start + MARKER_SIZE;
    while (pos + BLOCK_HEADER_SIZE <= a.size()) {
        RawBlock b;
        const uint8_t* h = a.data() + pos;
        b.offset = pos;
        b.type = h[2];
        b.flags = Le16(h + 3);
        b.headSize = Le16(h + 5);
        if (b.headSize < BLOCK_HEADER_SIZE || pos + b.headSize > a.size()) {
            ADD_FAILURE() << "bad header size at " << pos;
            break;
        }
        b.crcOk = Le16(h) == (Crc32Of(h + 2, b.headSize - 2) & 0xFFFF);
        size_t next = pos + b.headSize;
        if (b.type == FILE_BLOCK || b.type == SUB_BLOCK) {
            b.packSize = Le32(h + 7);
            b.unpSize = Le32(h + 11);
            b.host = h[15];
            b.dataCrc = Le32(h + 16);
            b.dosTime = Le32(h + 20);
            b.unpackVersion = h[24];
            b.method = h[25];
            size_t nameSize = Le16(h + 26);
            b.attributes = Le32(h + 28);
            size_t nameAt = 32;
            if (b.flags & ENTRY_HIGH_SIZES) {
                b.packSize |= (uint64_t)Le32(h + 32) << 32;
                b.unpSize |= (uint64_t)Le32(h + 36) << 32;
                nameAt = 40;
            }
            b.name.assign((const char*)h + nameAt, nameSize);
            b.ext.assign(h + nameAt + nameSize, h + b.headSize);
            size_t dataSize = b.packSize <= a.size() - next ? (size_t)b.packSize : 0;
            b.data.assign(a.begin() + next, a.begin() + next + dataSize);
            next += dataSize;
        }
        blocks.push_back(b);
        pos = next;
    }
    EXPECT_EQ(pos, a.size()) << "trailing bytes";
    return blocks;
}

FileDateTime Time(int year, int month, int day, int hour, int minute, int second, int subSecond) {
    FileDateTime t = {};
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.subSecond = subSecond;
    return t;
}

PackEntryInfo Info(const std::string& name, uint32_t attributes = FILE_ATTRIBUTE_ARCHIVE,
                   FileDateTime modified = Time(2024, 2, 29, 23, 59, 58, 0)) {
    PackEntryInfo info;
    info.name = name;
    info.attributes = attributes;
    info.modified = modified;
    return info;
}

bool AddStored(ArchiveWriter& w, const PackEntryInfo& info, const std::string& content) {
    const uint8_t* p = (const uint8_t*)content.data();
    return w.BeginFile(info, content.size(), METHOD_STORE, PACK_UNPACK_VERSION, false) &&
           w.WritePacked(p, content.size()) && w.EndFile(content.size(), Crc32Of(p, content.size()));
}

class TempFile {
public:
    explicit TempFile(const Bytes& bytes) {
        static int counter = 0;
        path = testing::TempDir() + "pack_writer_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + ".zep";
        FILE* f = fopen(path.c_str(), "wb");
        if (f != nullptr) {
            if (!bytes.empty())
                fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
    }
    ~TempFile() { remove(path.c_str()); }
    std::string path;
};

class WriterTest : public testing::Test {
protected:
    void SetUp() override {
        BuildCrc32Table();
        gRun.exitCode = EXITCODE_DONE;
    }
};

// A typical small archive: comment, a folder, files with ASCII and non-ASCII names, an
// empty file. Every field the writer sets is checked in the raw bytes.
TEST_F(WriterTest, LaysOutEveryBlockWithValidHeaders) {
    MemorySink sink;
    ArchiveWriter w(sink);
    const std::string script = "Setup=setup.exe\r\nTitle=Demo\r\n";
    ASSERT_TRUE(w.WriteStart(0));
    ASSERT_TRUE(w.WriteComment((const uint8_t*)script.data(), script.size()));
    ASSERT_TRUE(AddStored(w, Info("docs\\readme.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY),
                          "hello, world\n"));
    ASSERT_TRUE(AddStored(w, Info("docs\\caf\xC3\xA9 \xE2\x82\xAC.txt"), "euro"));
    ASSERT_TRUE(AddStored(w, Info("empty"), ""));
    ASSERT_TRUE(w.AddDirectory(Info("docs", FILE_ATTRIBUTE_HIDDEN | 0x400)));
    ASSERT_TRUE(w.WriteEnd());

    std::vector<RawBlock> b = ParseBlocks(sink.bytes);
    ASSERT_EQ(b.size(), 7u);
    for (const RawBlock& block : b)
        EXPECT_TRUE(block.crcOk) << "block at " << block.offset;

    EXPECT_EQ(b[0].type, MAIN_BLOCK);
    EXPECT_EQ(b[0].headSize, MAIN_HEADER_SIZE);
    EXPECT_EQ(b[0].flags, 0u);

    EXPECT_EQ(b[1].type, SUB_BLOCK);
    EXPECT_EQ(b[1].name, "CMT");
    EXPECT_EQ(b[1].method, METHOD_STORE);
    EXPECT_EQ(b[1].attributes, 0u);  // 8-bit text
    EXPECT_EQ(b[1].flags & (ENTRY_EXT_TIME | ENTRY_HIGH_SIZES), 0u);
    EXPECT_EQ(b[1].headSize, ENTRY_FIXED_SIZE + 3);  // no sub-data after the name
    EXPECT_EQ(std::string(b[1].data.begin(), b[1].data.end()), script);
    EXPECT_EQ(b[1].dataCrc, Crc32Of(script.data(), script.size()));

    const RawBlock& readme = b[2];
    EXPECT_EQ(readme.type, FILE_BLOCK);
    EXPECT_EQ(readme.name, "docs\\readme.txt");
    EXPECT_EQ(readme.flags, 0u);  // plain ASCII name, even second, no fraction
    EXPECT_EQ(readme.packSize, 13u);
    EXPECT_EQ(readme.unpSize, 13u);
    EXPECT_EQ(readme.dataCrc, Crc32Of("hello, world\n", 13));
    EXPECT_EQ(readme.host, HOST_WIN32);
    EXPECT_EQ(readme.unpackVersion, 29);
    EXPECT_EQ(readme.method, METHOD_STORE);
    EXPECT_EQ(readme.attributes, (uint32_t)(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(readme.dosTime, (44u << 25) | (2u << 21) | (29u << 16) | (23u << 11) | (59u << 5) | 29u);

    // Not plain ASCII: the field is the UTF-8 name alone, without a zero byte.
    EXPECT_EQ(b[3].flags, (uint32_t)ENTRY_UNICODE_NAME);
    EXPECT_EQ(b[3].name, "docs\\caf\xC3\xA9 \xE2\x82\xAC.txt");

    EXPECT_EQ(b[4].name, "empty");
    EXPECT_EQ(b[4].packSize, 0u);
    EXPECT_EQ(b[4].dataCrc, 0u);  // CRC-32 of nothing

    const RawBlock& dir = b[5];
    EXPECT_EQ(dir.flags & ENTRY_DIRECTORY, (uint32_t)ENTRY_DIRECTORY);
    // Only the attribute bits that survive extraction are kept; the folder bit is added.
    EXPECT_EQ(dir.attributes, (uint32_t)(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(dir.packSize, 0u);

    EXPECT_EQ(b[6].type, END_BLOCK);
    EXPECT_EQ(b[6].headSize, BLOCK_HEADER_SIZE);
}

// FileSink holds bytes and patches headers among them; whatever the entry and piece sizes (an
// entry still held, one whose header was handed on before its end, a piece larger than what is
// held), the file must hold exactly what a memory sink gets.
TEST_F(WriterTest, FileSinkPatchesHeadersWhereverTheyAre) {
    struct Entry {
        size_t size;
        size_t piece;
    };
    const Entry entries[] = {{100, 10}, {0, 1}, {3u << 20, 65536}, {50, 50},
                             {2u << 20, 2u << 20}, {5000, 1000}, {(1u << 20) + 7, 4096}};
    auto write = [&](ByteSink& sink) {
        ArchiveWriter w(sink);
        if (!w.WriteStart(0))
            return false;
        int n = 0;
        for (const Entry& e : entries) {
            std::string content(e.size, 0);
            for (size_t i = 0; i < e.size; i++)
                content[i] = (char)(i * 7 + n);
            const uint8_t* p = (const uint8_t*)content.data();
            if (!w.BeginFile(Info("f" + std::to_string(n++)), e.size, METHOD_STORE, PACK_UNPACK_VERSION, false))
                return false;
            for (size_t at = 0; at < e.size; at += e.piece)
                if (!w.WritePacked(p + at, std::min(e.piece, e.size - at)))
                    return false;
            if (!w.EndFile(e.size, Crc32Of(p, e.size)))
                return false;
        }
        return w.WriteEnd();
    };
    MemorySink memory;
    ASSERT_TRUE(write(memory));
    TempFile out{Bytes()};
    {
        FileSink sink;
        ASSERT_TRUE(sink.Create(out.path.c_str()));
        ASSERT_TRUE(write(sink));
        ASSERT_TRUE(sink.Close());
    }
    FILE* f = fopen(out.path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Bytes got(memory.bytes.size() + 1);
    got.resize(fread(got.data(), 1, got.size(), f));
    fclose(f);
    EXPECT_TRUE(got == memory.bytes);
    std::vector<RawBlock> b = ParseBlocks(got);
    ASSERT_EQ(b.size(), 2 + sizeof entries / sizeof entries[0]);
    for (const RawBlock& block : b)
        EXPECT_TRUE(block.crcOk);
}

// The same archive through the module's own reader, from a file written by FileSink (whose
// header patching goes through the stdio position calls), with a prefix before the marker.
TEST_F(WriterTest, ReaderAcceptsWhatFileSinkWrote) {
    TempFile out{Bytes()};
    const Bytes prefix(4000, 0x90);
    const std::string script = "Title=Demo\r\n";
    {
        FileSink sink;
        ASSERT_TRUE(sink.Create(out.path.c_str()));
        ArchiveWriter w(sink);
        ASSERT_TRUE(sink.Write(prefix.data(), prefix.size()));
        ASSERT_TRUE(w.WriteStart(0));
        ASSERT_TRUE(w.WriteComment((const uint8_t*)script.data(), script.size()));
        ASSERT_TRUE(AddStored(w, Info("a\\b.txt"), std::string(70000, 'x')));
        ASSERT_TRUE(AddStored(w, Info("\xD0\xB0\xF0\x9F\x98\x80.txt"), "wide"));
        ASSERT_TRUE(w.AddDirectory(Info("a")));
        ASSERT_TRUE(w.WriteEnd());
        ASSERT_TRUE(sink.Close());
    }

    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(out.path.c_str(), nullptr));
    EXPECT_EQ(reader.archiveStart, prefix.size());
    EXPECT_TRUE(reader.hasComment);

    ASSERT_GT(reader.FindBlockOfType(FILE_BLOCK), 0);
    EXPECT_STREQ(reader.file.name, "a\\b.txt");
    EXPECT_EQ(reader.file.unpSize, 70000);
    EXPECT_EQ(reader.file.dataCrc, Crc32Of(std::string(70000, 'x').data(), 70000));
    EXPECT_FALSE(reader.brokenHeader);
    reader.SkipToNextBlock();

    ASSERT_GT(reader.ReadBlockHeader(), 0);
    ASSERT_TRUE(reader.file.HasFlag(ENTRY_UNICODE_NAME));
    const wchar16 expected[] = {0x0430, 0xD83D, 0xDE00, '.', 't', 'x', 't', 0};
    EXPECT_EQ(std::u16string(reader.file.wideName), std::u16string(expected));
    reader.SkipToNextBlock();

    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_TRUE(reader.IsDirectory());
    EXPECT_STREQ(reader.file.name, "a");
    reader.SkipToNextBlock();
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_EQ(reader.currentBlockType, (uint32_t)END_BLOCK);
    EXPECT_FALSE(reader.brokenHeader);
    EXPECT_EQ(gRun.exitCode, EXITCODE_DONE);
    reader.Close();

    char* text = nullptr;
    int32_t length = 0;
    ReadSfxComment(out.path.c_str(), &text, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, (size_t)length), script);
    HeapRelease(text);
}

// Modification times: the DOS time keeps the even second; the extended field adds the odd
// second and the fraction with as few bytes as it needs. Each case is read back as well.
struct TimeCase {
    int year, second, subSecond;
    size_t extSize;
    Bytes ext;  // mode word and fraction bytes, when any
    int readYear, readSecond, readSubSecond;
};

void PrintTo(const TimeCase& c, std::ostream* os) {
    *os << c.year << " second " << c.second << " fraction " << c.subSecond;
}

class TimeTest : public WriterTest, public testing::WithParamInterface<TimeCase> {};

TEST_P(TimeTest, EncodesAndReadsBack) {
    const TimeCase& c = GetParam();
    FileDateTime t = Time(c.year, 7, 14, 12, 30, c.second, c.subSecond);
    uint32_t dos = 0;
    uint8_t ext[MAX_EXT_TIME_SIZE];
    ASSERT_EQ(EncodeModificationTime(t, &dos, ext), c.extSize);
    EXPECT_EQ(Bytes(ext, ext + c.extSize), c.ext);

    MemorySink sink;
    ArchiveWriter w(sink);
    ASSERT_TRUE(w.WriteStart(0));
    ASSERT_TRUE(AddStored(w, Info("t", FILE_ATTRIBUTE_ARCHIVE, t), "x"));
    ASSERT_TRUE(w.WriteEnd());
    TempFile file(sink.bytes);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.path.c_str(), nullptr));
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_EQ(reader.file.HasFlag(ENTRY_EXT_TIME), c.extSize != 0);
    EXPECT_FALSE(reader.brokenHeader);
    const FileDateTime& m = reader.file.modified;
    EXPECT_EQ(m.year, c.readYear);
    EXPECT_EQ(m.second, c.readSecond);
    EXPECT_EQ(m.subSecond, c.readSubSecond);
}

INSTANTIATE_TEST_SUITE_P(
    Times, TimeTest,
    testing::Values(
        TimeCase{2020, 20, 0, 0, {}, 2020, 20, 0},
        TimeCase{2020, 21, 0, 2, {0x00, 0xC0}, 2020, 21, 0},
        TimeCase{2020, 20, 0x120000, 3, {0x00, 0x90, 0x12}, 2020, 20, 0x120000},
        TimeCase{2020, 20, 0x123400, 4, {0x00, 0xA0, 0x34, 0x12}, 2020, 20, 0x123400},
        TimeCase{2020, 59, 9999999, 5, {0x00, 0xF0, 0x7F, 0x96, 0x98}, 2020, 59, 9999999},
        // Outside what a DOS time can hold: clamped to its first and last moment.
        TimeCase{1970, 31, 5000000, 0, {}, 1980, 0, 0},
        TimeCase{2150, 31, 5000000, 0, {}, 2107, 58, 0}));

// Sizes of 4 GiB and more need the high halves; so does 4 GiB - 1, whose low half alone
// would read as "size unknown".
struct SizeCase {
    uint64_t size;
    bool high;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << "size " << c.size; }

class SizeTest : public WriterTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(SizeTest, HighHalvesWhenNeeded) {
    const SizeCase& c = GetParam();
    EntryFields f;
    f.name = "big.bin";
    f.nameSize = 7;
    f.packSize = c.size;
    f.unpSize = c.size;
    uint8_t header[MAX_ENTRY_HEADER_SIZE];
    size_t size = EncodeEntryHeader(f, header);
    ASSERT_NE(size, 0u);
    EXPECT_EQ((Le16(header + 3) & ENTRY_HIGH_SIZES) != 0, c.high);
    EXPECT_EQ(size, (c.high ? ENTRY_FIXED_SIZE_HIGH : ENTRY_FIXED_SIZE) + 7);

    // Read back: only the header, the data it announces is not there.
    Bytes a(MarkerBytes(), MarkerBytes() + MARKER_SIZE);
    uint8_t main[MAIN_HEADER_SIZE];
    a.insert(a.end(), main, main + EncodeMainHeader(0, main));
    a.insert(a.end(), header, header + size);
    TempFile file(a);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(file.path.c_str(), nullptr));
    ASSERT_GT(reader.ReadBlockHeader(), 0);
    EXPECT_FALSE(reader.brokenHeader);
    EXPECT_EQ((uint64_t)reader.file.packSize, c.size);
    EXPECT_EQ((uint64_t)reader.file.unpSize, c.size);
    EXPECT_STREQ(reader.file.name, "big.bin");
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizeTest,
                         testing::Values(SizeCase{0xFFFFFFFEull, false}, SizeCase{0xFFFFFFFFull, true},
                                         SizeCase{5ull << 30, true}, SizeCase{(1ull << 40) + 3, true}));

// A streamed file announced as large gets the high halves up front; its final header carries
// whatever sizes EndFile is given (a fake 5 GiB here, with 3 bytes of data).
TEST_F(WriterTest, StreamedHeaderIsPatchedWithFinalSizes) {
    MemorySink sink;
    ArchiveWriter w(sink);
    ASSERT_TRUE(w.WriteStart(0));
    ASSERT_TRUE(w.BeginFile(Info("huge.iso"), 5ull << 30, METHOD_STORE, PACK_UNPACK_VERSION, false));
    ASSERT_TRUE(w.WritePacked((const uint8_t*)"abc", 3));
    ASSERT_TRUE(w.EndFile(5ull << 30, 0x12345678));
    ASSERT_TRUE(w.WriteEnd());
    std::vector<RawBlock> b = ParseBlocks(sink.bytes);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_TRUE(b[1].crcOk);
    EXPECT_EQ(b[1].flags & ENTRY_HIGH_SIZES, (uint32_t)ENTRY_HIGH_SIZES);
    EXPECT_EQ(b[1].unpSize, 5ull << 30);
    EXPECT_EQ(b[1].packSize, 3u);
    EXPECT_EQ(b[1].dataCrc, 0x12345678u);
}

TEST_F(WriterTest, RefusesWhatCannotBeStored) {
    MemorySink sink;
    ArchiveWriter w(sink);
    ASSERT_TRUE(w.WriteStart(0));
    // Names: the reader keeps 1023 bytes at most.
    EXPECT_TRUE(AddStored(w, Info(std::string(MAX_STORED_NAME, 'n')), "ok"));
    EXPECT_FALSE(w.BeginFile(Info(std::string(MAX_STORED_NAME + 1, 'n')), 1, METHOD_STORE, 29, false));
    EXPECT_FALSE(w.AddDirectory(Info("")));
    EXPECT_FALSE(w.AddDirectory(Info(std::string("a\0b", 3))));

    // A small file that turns out to be 4 GiB cannot fit the layout chosen for it.
    ASSERT_TRUE(w.BeginFile(Info("grew"), 10, METHOD_STORE, PACK_UNPACK_VERSION, false));
    EXPECT_FALSE(w.FitsLayout(5ull << 30));
    EXPECT_FALSE(w.EndFile(5ull << 30, 0));

    // No entry may start inside another.
    ASSERT_TRUE(w.BeginFile(Info("open"), 1, METHOD_STORE, PACK_UNPACK_VERSION, false));
    EXPECT_FALSE(w.AddDirectory(Info("d")));
    EXPECT_FALSE(w.WriteEnd());
}

}  // namespace
