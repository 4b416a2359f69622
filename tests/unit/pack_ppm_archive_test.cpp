// zep create with --method ppm and auto, then the module's extraction driver on the result:
// files of several kinds at several orders and heaps, solid and not, the method each entry got,
// damaged PPM data (CRC message, exit code 3) and the command-line checks of the PPM options.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "extract/extraction.h"
#include "pack/create_command.h"
#include "pack/pack_report.h"
#include "platform/crc32.h"
#include "run/error_reporter.h"
#include "run/front_end.h"
#include "run/messages.h"
#include "run/run_state.h"

namespace fs = std::filesystem;

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

uint32_t Next(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Prose from this machine's license texts when there are any, else generated word salad.
Bytes Prose(size_t size) {
    Bytes out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/share/common-licenses", ec)) {
        Bytes b = ReadAll(e.path());
        out.insert(out.end(), b.begin(), b.end());
        if (out.size() >= size)
            break;
    }
    static const char* const words[] = {"copy", "the", "work", "under", "terms", "of", "this", "license"};
    for (uint32_t s = 5; out.size() < size;) {
        for (const char* w = words[Next(s) % 8]; *w; w++)
            out.push_back((uint8_t)*w);
        out.push_back(Next(s) % 9 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

Bytes Records(size_t size) {
    Bytes out;
    uint32_t s = 9;
    for (uint32_t i = 0; out.size() < size; i++)
        for (uint32_t v : {i * 12, Next(s) & 0xFF, 0xE8u, 2u})
            out.push_back((uint8_t)v);
    out.resize(size);
    return out;
}

Bytes Noise(size_t size, uint32_t s) {
    Bytes out(size);
    for (uint8_t& b : out)
        b = (uint8_t)Next(s);
    return out;
}

class SilentFrontEnd : public FrontEnd {
public:
    void LogLine(bool isError, const char* text) override {
        if (isError)
            errors.push_back(text);
    }
    void ShowProgress(int) override {}
    void PumpOneMessage() override {}
    bool AskPassword(int, const char*, char*, int) override { return false; }
    bool AskNextVolume(char*, int) override { return false; }
    char AskReplace(char*, int, uint32_t, uint32_t) override { return 'Y'; }
    bool ConfirmWriteRetry(const char*) override { return false; }
    void ShowMessage(const char*, const char*) override {}
    void FinishFatal() override {}
    std::vector<std::string> errors;
};

struct Entry {
    std::string name;
    uint8_t method;
    uint8_t version;
    bool solid;
    int64_t packSize;
    int64_t dataPos;
};

class PpmArchiveTest : public testing::Test {
protected:
    void SetUp() override {
        BuildCrc32Table();
        gRun.exitCode = EXITCODE_DONE;
        SetFrontEnd(&frontEnd);
        root = fs::path(testing::TempDir()) /
               ("ppm_archive_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "in" / "sub");
        files["prose.txt"] = Prose(200000);
        files["records.bin"] = Records(120000);
        files["noise.bin"] = Noise(40000, 3);
        files["empty.txt"] = Bytes();
        files["sub/escape.bin"] = Bytes(3000, 0x02);
        for (const auto& f : files)
            WriteAll(root / "in" / f.first, f.second);
        archive = (root / "out.zep").string();
        start = fs::current_path();
    }
    void TearDown() override {
        fs::current_path(start);
        SetFrontEnd(nullptr);
        fs::remove_all(root);
    }

    int Create(std::vector<std::string> options) {
        std::vector<std::string> args = {archive, "-C", (root / "in").string(), "--quiet"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(".");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        fs::remove(archive);
        return RunCreate((int)argv.size(), argv.data());
    }

    // Extracts into a fresh folder; returns the exit code.
    int Extract() {
        fs::path out = root / "x";
        fs::remove_all(out);
        fs::create_directories(out);
        fs::current_path(out);
        frontEnd.errors.clear();
        RunExtraction(archive.c_str());
        fs::current_path(start);
        return gRun.exitCode;
    }

    void ExpectExtracted() {
        for (const auto& f : files)
            EXPECT_TRUE(ReadAll(root / "x" / f.first) == f.second) << f.first;
    }

    std::vector<Entry> Entries() {
        std::vector<Entry> entries;
        ArchiveReader reader;
        if (!reader.OpenArchive(archive.c_str(), nullptr))
            return entries;
        while (reader.ReadBlockHeader() > 0 && reader.currentBlockType != END_BLOCK) {
            if (reader.currentBlockType == FILE_BLOCK && !reader.IsDirectory()) {
                const EntryHeader& h = reader.file;
                entries.push_back({h.name, h.method, h.unpackVersion, h.HasFlag(ENTRY_SOLID),
                                   h.packSize, reader.nextBlockPos - h.packSize});
            }
            reader.SkipToNextBlock();
        }
        return entries;
    }

    SilentFrontEnd frontEnd;
    fs::path root, start;
    std::string archive;
    std::map<std::string, Bytes> files;
};

TEST_F(PpmArchiveTest, RoundTripsThroughTheExtractor) {
    static const struct {
        const char* order;
        const char* memory;
        bool solid;
    } cases[] = {{"2", "4", false}, {"6", "16", false}, {"16", "8", true}, {"64", "2", false},
                 {"4", "1", true}};
    for (const auto& c : cases) {
        if (c.memory[0] == '1' && c.memory[1] == 0) {
            // With a 1 MiB heap the model restarts within this 2 MiB file.
            files["big.txt"] = Prose(1200000);
            Bytes more = Records(800000);
            files["big.txt"].insert(files["big.txt"].end(), more.begin(), more.end());
            WriteAll(root / "in" / "big.txt", files["big.txt"]);
        }
        SCOPED_TRACE(testing::Message() << "order " << c.order << (c.solid ? " solid" : ""));
        std::vector<std::string> options = {"--method", "ppm", "--ppm-order", c.order, "--ppm-memory", c.memory};
        options.push_back(c.solid ? "--solid" : "--no-solid");
        ASSERT_EQ(Create(options), CREATE_OK);
        std::vector<Entry> entries = Entries();
        ASSERT_EQ(entries.size(), files.size());
        for (size_t i = 0; i < entries.size(); i++) {
            EXPECT_EQ(entries[i].version, UNPACK_VERSION_29);
            EXPECT_NE(entries[i].method, METHOD_STORE);
            EXPECT_EQ(entries[i].solid, c.solid && i > 0);
        }
        EXPECT_EQ(Extract(), EXITCODE_DONE);
        EXPECT_TRUE(frontEnd.errors.empty());
        ExpectExtracted();
    }
}

// Auto stores what does not shrink and compresses the rest, solid or not.
TEST_F(PpmArchiveTest, AutoChoosesPerFile) {
    for (bool solid : {false, true}) {
        SCOPED_TRACE(solid);
        std::vector<std::string> options = {"--method", "auto", "--ppm-memory", "8"};
        options.push_back(solid ? "--solid" : "--no-solid");
        ASSERT_EQ(Create(options), CREATE_OK);
        // Stored files stand outside the solid stream; the first compressed one starts it.
        bool firstCompressed = true;
        for (const Entry& e : Entries()) {
            bool stored = e.name == "noise.bin" || e.name == "empty.txt";
            EXPECT_EQ(e.method == METHOD_STORE, stored) << e.name;
            EXPECT_EQ(e.solid, solid && !stored && !firstCompressed) << e.name;
            firstCompressed = firstCompressed && stored;
        }
        EXPECT_EQ(Extract(), EXITCODE_DONE);
        ExpectExtracted();
    }
}

// Damage anywhere in the PPM data ends that entry with the CRC message and exit code 3; the
// entries after it still extract.
TEST_F(PpmArchiveTest, DamagedDataReportsCrcFailure) {
    // Each entry on its own: the entries after the damaged one must not depend on it.
    ASSERT_EQ(Create({"--method", "ppm", "--ppm-order", "8", "--no-solid"}), CREATE_OK);
    Entry prose;
    for (const Entry& e : Entries())
        if (e.name == "prose.txt")
            prose = e;
    ASSERT_GT(prose.packSize, 100);
    const Bytes good = ReadAll(archive);
    // (The heap size byte at offset 1 is left alone: a larger or smaller heap that never
    // fills decodes the same bytes.)
    // Bit 7 of the first byte turns the block into an LZ block; the next bytes are the
    // escape symbol and the start of the range code.
    const struct {
        int64_t offset;
        uint8_t flip;
    } damage[] = {{0, 0x80}, {0, 0x01}, {2, 0x10}, {3, 0x01}, {prose.packSize / 2, 0x80},
                  {prose.packSize - 40, 0x04}, {prose.packSize - 1, 0x01}};
    for (const auto& d : damage) {
        int64_t offset = d.offset;
        uint8_t flip = d.flip;
        {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " bit " << (int)flip);
            Bytes bad = good;
            bad[(size_t)(prose.dataPos + offset)] ^= flip;
            WriteAll(archive, bad);
            int code = Extract();
            if (code == EXITCODE_DONE) {
                // Past the last data byte only the end code and the flush are left: damage
                // there may cost nothing.
                EXPECT_GE(offset, prose.packSize - 8);
                continue;
            }
            EXPECT_EQ(code, EXITCODE_DAMAGED);
            ASSERT_FALSE(frontEnd.errors.empty());
            EXPECT_NE(frontEnd.errors[0].find("CRC failed in"), std::string::npos) << frontEnd.errors[0];
            EXPECT_TRUE(ReadAll(root / "x" / "records.bin") == files["records.bin"]);
        }
    }
}

TEST_F(PpmArchiveTest, OptionChecks) {
    static const std::vector<std::string> refused[] = {
        {"--method", "ppm", "--ppm-order", "17"},  {"--method", "ppm", "--ppm-order", "1"},
        {"--method", "ppm", "--ppm-order", "65"},  {"--method", "ppm", "--ppm-order", "6x"},
        {"--method", "ppm", "--ppm-memory", "0"},  {"--method", "ppm", "--ppm-memory", "257"},
        {"--method", "lz", "--ppm-order", "6"},    {"--method", "store", "--ppm-memory", "8"},
        {"--method", "ppm", "--ppm-memory", "-3"},
    };
    for (const auto& options : refused)
        EXPECT_EQ(Create(options), CREATE_USAGE) << options[1] << " " << options[2] << " " << options[3];
    EXPECT_EQ(Create({"--method=ppm", "--ppm-order=19", "--ppm-memory=1"}), CREATE_OK);
}

}  // namespace
