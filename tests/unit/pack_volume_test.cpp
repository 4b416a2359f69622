// The packer's volumes: the size option, the first volume's name in both schemes, and sets
// written through the splitter: their layout read from the raw bytes (piece flags, packed
// CRCs, end blocks, sizes) and their contents read back through the reader's volume switch.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "archive/packed_stream.h"
#include "archive/volume.h"
#include "pack/archive_writer.h"
#include "pack/volume_sink.h"
#include "pack/volume_splitter.h"
#include "platform/crc32.h"
#include "run/error_reporter.h"
#include "run/front_end.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Reads little-endian values; Le32 joins two 16-bit halves, so the bytes 0x78 0x56 0x34 0x12 give
// 0x12345678.
uint32_t Le16(const uint8_t* p) { return p[0] | (uint32_t)p[1] << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// Returns the whole file, or an empty vector when it cannot be opened.
Bytes ReadFile(const std::string& path) {
    Bytes bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return bytes;
    uint8_t chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(f);
    return bytes;
}

// Sizes are plain byte counts or a count with a single k, m or g suffix in either case, scaled by
// 1024, 1024² or 1024³. "4k" (4096) passes while "4095" fails, so the lower bound lies between the
// two. 17179869184 is 2^34, and 2^34 g is 2^64 bytes, one past what uint64_t holds, so it must be
// refused rather than wrap.
TEST(VolumeSizeTest, ParsesSizesWithTheirUnits) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t size;
    };
    const Case cases[] = {{"12000", true, 12000},  {"4k", true, 4096},
                          {"2M", true, 2u << 20},  {"1g", true, 1u << 30},
                          {"4095", false, 0},      {"", false, 0},
                          {"k", false, 0},         {"12kb", false, 0},
                          {"1.5m", false, 0},      {"-5k", false, 0},
                          {"99999999999999999999", false, 0}, {"17179869184g", false, 0}};
    for (const Case& c : cases) {
        uint64_t size = 0;
        EXPECT_EQ(ParseVolumeSize(c.text, size), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(size, c.size) << c.text;
        }
    }
}

// The part scheme inserts ".partN" before the extension, or keeps an existing part number, and the
// reader's next name always ends in ".zep". A dot in a folder name ("a.b/") is not taken as an
// extension. The extension scheme keeps the first name and continues with ".z00".
TEST(FirstVolumeNameTest, PartSchemeNamesCountFromOneAndTheReaderFollowsThem) {
    struct Case {
        const char* archive;
        bool part;
        const char* first;
        const char* second;  // what the reader derives from first
    };
    const Case cases[] = {{"setup.exe", true, "setup.part1.exe", "setup.part2.zep"},
                          {"out/arc.zep", true, "out/arc.part1.zep", "out/arc.part2.zep"},
                          {"arc.part3.zep", true, "arc.part3.zep", "arc.part4.zep"},
                          {"a.b/arc", true, "a.b/arc.part1", "a.b/arc.part2"},
                          {"setup.exe", false, "setup.exe", "setup.z00"},
                          {"arc", false, "arc", "arc.z00"}};
    for (const Case& c : cases) {
        std::string first = FirstVolumeName(c.archive, c.part);
        EXPECT_EQ(first, c.first);
        // MakeNextVolumeName edits the name in place, so it gets a writable buffer and its size.
        char next[1024];
        snprintf(next, sizeof next, "%s", first.c_str());
        ASSERT_TRUE(MakeNextVolumeName(next, sizeof next, c.part));
        EXPECT_STREQ(next, c.second);
    }
}

// Records every log line and turns down every prompt, so a test never waits for input. A missing
// next volume then ends the read instead of asking for it.
class SilentFrontEnd : public FrontEnd {
public:
    void LogLine(bool isError, const char* text) override { (isError ? errors : infos).push_back(text); }
    void ShowProgress(int) override {}
    void PumpOneMessage() override {}
    bool AskPassword(int, const char*, char*, int) override { return false; }
    bool AskNextVolume(char*, int) override { return false; }
    char AskReplace(char*, int, uint32_t, uint32_t) override { return 'N'; }
    bool ConfirmWriteRetry(const char*) override { return false; }
    void ShowMessage(const char*, const char*) override {}
    void FinishFatal() override {}
    std::vector<std::string> errors;
    std::vector<std::string> infos;
};

struct InputFile {
    std::string name;
    Bytes data;
};

class VolumeSetTest : public testing::Test {
protected:
    // gRun is global, so its exit code is reset for every test. The CRC table must exist before
    // any Crc32Of call. Each test's name gives its volumes a base name of their own.
    void SetUp() override {
        BuildCrc32Table();
        gRun.exitCode = EXITCODE_DONE;
        SetFrontEnd(&frontEnd);
        base = testing::TempDir() + "pvt_" + testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    // The front end is detached before this fixture, which owns it, goes away. Only files recorded
    // in names are removed, so a test that builds its own sink copies volumes.Names() into it.
    void TearDown() override {
        SetFrontEnd(nullptr);
        for (const std::string& name : names)
            remove(name.c_str());
    }

    // Packs the files (stored) into a set of volumes of volumeSize bytes.
    bool Pack(const std::vector<InputFile>& files, uint64_t volumeSize, bool part, const char* extension) {
        // The writer and the splitter share one sink. WriteStart puts the marker and main header
        // into the first volume that Create opened.
        VolumeSink volumes(volumeSize, part);
        ArchiveWriter writer(volumes);
        VolumeSplitter splitter(writer, volumes);
        bool ok = volumes.Create(base + extension) &&
                  writer.WriteStart(MAIN_VOLUME | (part ? MAIN_PART_NUMBERING : 0));
        for (const InputFile& f : files) {
            PackEntryInfo info;
            info.name = f.name;
            // Room is requested for the entry header plus at least one data byte before BeginFile
            // writes the header.
            ok = ok && splitter.EnsureRoom(EntryHeaderBound(f.name.size(), false) + 1) &&
                 writer.BeginFile(info, f.data.size(), METHOD_STORE, PACK_UNPACK_VERSION, false);
            splitter.BeginEntry(f.data.size());
            // In uneven chunks, as a packing method hands them over.
            for (size_t at = 0; ok && at < f.data.size(); at += 777) {
                size_t n = f.data.size() - at < 777 ? f.data.size() - at : 777;
                ok = splitter.WritePacked(f.data.data() + at, n);
            }
            // EndFile takes the CRC of the whole file; the layout test expects it in the last
            // piece's header.
            ok = ok && writer.EndFile(f.data.size(), Crc32Of(f.data.data(), f.data.size()));
        }
        ok = ok && writer.WriteEnd() && volumes.Close();
        // Names are collected even on failure, so TearDown still removes a partly written set.
        names = volumes.Names();
        return ok;
    }

    // Every file read back through the reader, switching volumes as the extractor does.
    std::vector<InputFile> ReadBack() {
        std::vector<InputFile> found;
        ArchiveReader reader;
        EXPECT_TRUE(reader.OpenArchive(names[0].c_str(), nullptr));
        PackedStream stream;
        for (;;) {
            // A size of 0 means no further header could be read.
            int32_t size = reader.ReadBlockHeader();
            if (size == 0)
                break;
            if (reader.currentBlockType == END_BLOCK) {
                // An end block with END_NEXT_VOLUME leads into the next volume. The reader is then
                // moved to blockPos so the next header read starts there.
                if ((reader.end.flags & END_NEXT_VOLUME) == 0 || !SwitchToNextVolume(reader, nullptr))
                    break;
                reader.Seek(FILE_BEGIN, reader.blockPos);
                continue;
            }
            // Pieces continued from an earlier volume are skipped, because the stream for the
            // first piece already followed the data across volumes through continuedInNext.
            if (reader.currentBlockType != FILE_BLOCK || reader.file.HasFlag(ENTRY_CONTINUED_FROM_PREV)) {
                reader.SkipToNextBlock();
                continue;
            }
            InputFile f;
            f.name = reader.file.name;
            GrowArray<uint8_t> data;
            stream.Reset();
            stream.showProgress = false;
            stream.SetFiles(&reader, nullptr);
            stream.SetUnpackToMemory(&data, (uint32_t)reader.file.unpSize + 16);
            stream.packedRemaining = reader.file.packSize;
            stream.continuedInNext = reader.file.HasFlag(ENTRY_CONTINUED_IN_NEXT);
            // The packed data lies directly in front of the next block, so it starts packSize
            // bytes before nextBlockPos.
            reader.Seek(FILE_BEGIN, reader.nextBlockPos - reader.file.packSize);
            stream.CopyStored(reader.file.unpSize);
            f.data.assign(data.items, data.items + data.count);
            // The stream's running CRC is complemented before it is compared with the stored one.
            EXPECT_EQ(~stream.unpackedCrc, reader.file.dataCrc) << f.name;
            reader.SkipToNextBlock();
            found.push_back(f);
        }
        return found;
    }

    SilentFrontEnd frontEnd;
    std::string base;
    std::vector<std::string> names;
};

// A linear congruential generator with bits 16–23 of each state as the byte, so every seed gives
// its own repeatable content.
Bytes Pattern(size_t size, uint32_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; i++) {
        seed = seed * 1103515245u + 12345u;
        b[i] = (uint8_t)(seed >> 16);
    }
    return b;
}

TEST_F(VolumeSetTest, EntriesSplitOverManyVolumesComeBackWhole) {
    const uint64_t VOLUME = 4096;
    std::vector<InputFile> files = {{"small.txt", Pattern(100, 1)},
                                    {"big.bin", Pattern(20000, 2)},
                                    {"empty", Bytes()},
                                    {"tail.bin", Pattern(5000, 3)}};
    ASSERT_TRUE(Pack(files, VOLUME, true, ".zep"));
    // 25100 bytes of data in 4096-byte volumes, each with its own marker, main and end headers,
    // take at least six volumes.
    ASSERT_GE(names.size(), 6u);
    EXPECT_EQ(names[0], base + ".part1.zep");
    EXPECT_EQ(names[1], base + ".part2.zep");

    // The layout, from the raw bytes of every volume.
    int pieces = 0;
    for (size_t v = 0; v < names.size(); v++) {
        Bytes a = ReadFile(names[v]);
        EXPECT_LE(a.size(), VOLUME);
        ASSERT_EQ(memcmp(a.data(), MarkerBytes(), MARKER_SIZE), 0);
        // The main header's flags sit three bytes in, after its CRC and type.
        EXPECT_EQ(Le16(a.data() + MARKER_SIZE + 3), (uint32_t)(MAIN_VOLUME | MAIN_PART_NUMBERING));
        size_t pos = MARKER_SIZE + MAIN_HEADER_SIZE;
        bool ended = false;
        while (pos + BLOCK_HEADER_SIZE <= a.size()) {
            const uint8_t* h = a.data() + pos;
            uint32_t flags = Le16(h + 3);
            size_t headSize = Le16(h + 5);
            // The header CRC is the low 16 bits of the CRC-32 over the header from byte 2 to
            // headSize.
            ASSERT_EQ(Le16(h), Crc32Of(h + 2, headSize - 2) & 0xFFFF);
            if (h[2] == END_BLOCK) {
                // Every volume but the last ends with an end block flagged END_NEXT_VOLUME, and
                // that block is the file's last bytes.
                EXPECT_EQ(flags, v + 1 < names.size() ? (uint32_t)END_NEXT_VOLUME : 0u);
                EXPECT_EQ(pos + headSize, a.size());
                ended = true;
                break;
            }
            uint32_t packSize = Le32(h + 7);
            if (std::string((const char*)h + 32, Le16(h + 26)) == "big.bin") {
                pieces++;
                EXPECT_EQ(Le32(h + 11), 20000u);  // every piece names the whole size
                // A piece continued in the next volume carries the CRC of its own packed bytes;
                // only the last piece carries the whole file's CRC.
                if (flags & ENTRY_CONTINUED_IN_NEXT)
                    EXPECT_EQ(Le32(h + 16), Crc32Of(h + headSize, packSize));
                else
                    EXPECT_EQ(Le32(h + 16), Crc32Of(files[1].data.data(), 20000));
                // Only the first piece lacks the flag for data continued from the previous volume.
                EXPECT_EQ((flags & ENTRY_CONTINUED_FROM_PREV) != 0, pieces > 1);
            }
            pos += headSize + packSize;
        }
        EXPECT_TRUE(ended) << names[v];
    }
    EXPECT_GE(pieces, 5);

    std::vector<InputFile> back = ReadBack();
    ASSERT_EQ(back.size(), files.size());
    for (size_t i = 0; i < files.size(); i++) {
        EXPECT_EQ(back[i].name, files[i].name);
        EXPECT_TRUE(back[i].data == files[i].data) << files[i].name;
    }
    EXPECT_TRUE(frontEnd.errors.empty());
    // The extractor logs one line for each switch to the next volume.
    EXPECT_EQ(frontEnd.infos.size(), names.size() - 1);  // one "Extracting from" per volume
}

TEST_F(VolumeSetTest, ExtensionSchemeFromTheModuleName) {
    std::vector<InputFile> files = {{"data.bin", Pattern(12000, 4)}};
    ASSERT_TRUE(Pack(files, 4096, false, ".exe"));
    // 12000 bytes in 4096-byte volumes need at least three, named .exe, .z00 and .z01.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], base + ".exe");
    EXPECT_EQ(names[1], base + ".z00");
    EXPECT_EQ(names[2], base + ".z01");
    std::vector<InputFile> back = ReadBack();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0].data == files[0].data);
}

TEST_F(VolumeSetTest, TooSmallVolumesAndExhaustedNamesFail) {
    {
        VolumeSink volumes(MIN_VOLUME_SIZE, true);
        ArchiveWriter writer(volumes);
        VolumeSplitter splitter(writer, volumes);
        ASSERT_TRUE(volumes.Create(base + ".zep") && writer.WriteStart(MAIN_VOLUME));
        // A fresh volume already holds its marker and main header, so a whole volume's worth can
        // never fit and the split must fail instead of opening volumes without end.
        EXPECT_FALSE(splitter.EnsureRoom(MIN_VOLUME_SIZE));  // would not fit even an empty one
        EXPECT_EQ(volumes.Names().size(), 1u);
        volumes.Discard();
    }
    // The extension scheme ends after .z99 rather than running into punctuation.
    VolumeSink volumes(MIN_VOLUME_SIZE, false);
    ASSERT_TRUE(volumes.Create(base + ".z98"));
    // .z98 can go on to .z99, but nothing follows it. NamesRanOut tells this case apart from other
    // failures of OpenNext.
    EXPECT_TRUE(volumes.OpenNext());
    EXPECT_EQ(volumes.Names().back(), base + ".z99");
    EXPECT_FALSE(volumes.NamesRanOut());
    EXPECT_FALSE(volumes.OpenNext());
    EXPECT_TRUE(volumes.NamesRanOut());
    names = volumes.Names();
}

}  // namespace
