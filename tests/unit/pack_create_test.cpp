// zep create, run on small trees in a temporary folder: what gets packed and in which order,
// names, data and times as the archive reader sees them, the comment and the module in front,
// and the exit codes of bad command lines and unreadable inputs.
#include <unistd.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "pack/create_command.h"
#include "pack/pack_names.h"
#include "platform/crc32.h"
#include "platform/dir_scan.h"
#include "run/error_reporter.h"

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

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

int Create(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    return RunCreate((int)argv.size(), argv.data());
}

// Every module of ours names its write-access probe with this text; zep takes only such modules.
void CarryModuleProbe(Bytes& module) {
    const char probe[] = "__tmp_zep_sfx_access_check_";
    std::copy(probe, probe + sizeof probe - 1, module.begin() + 100);
}

struct Listed {
    std::string name;  // UTF-8
    bool isDirectory;
    uint16_t flags;
    uint64_t size;
    uint32_t dataCrc;
    uint32_t attributes;
    FileDateTime modified;
    Bytes data;  // the stored bytes as they lie in the archive file
};

// Every file entry of the archive, through the module's reader.
std::vector<Listed> List(const fs::path& archive, uint32_t* archiveStart = nullptr) {
    std::vector<Listed> entries;
    Bytes raw = ReadAll(archive);
    ArchiveReader reader;
    if (!reader.OpenArchive(archive.string().c_str(), nullptr)) {
        ADD_FAILURE() << "not an archive: " << archive;
        return entries;
    }
    if (archiveStart != nullptr)
        *archiveStart = reader.archiveStart;
    while (reader.ReadBlockHeader() > 0 && reader.currentBlockType != END_BLOCK) {
        if (reader.currentBlockType == FILE_BLOCK) {
            const EntryHeader& h = reader.file;
            Listed e;
            e.name = h.HasFlag(ENTRY_UNICODE_NAME) ? WideToUtf8(h.wideName) : std::string(h.name);
            e.isDirectory = reader.IsDirectory();
            e.flags = h.flags;
            e.size = (uint64_t)h.unpSize;
            e.dataCrc = h.dataCrc;
            e.attributes = h.attributes;
            e.modified = h.modified;
            int64_t at = reader.nextBlockPos - h.packSize;
            if (at >= 0 && (uint64_t)reader.nextBlockPos <= raw.size())
                e.data.assign(raw.begin() + at, raw.begin() + reader.nextBlockPos);
            entries.push_back(e);
        }
        reader.SkipToNextBlock();
    }
    EXPECT_EQ(reader.currentBlockType, (uint32_t)END_BLOCK);
    EXPECT_FALSE(reader.brokenHeader);
    return entries;
}

std::vector<std::string> Names(const std::vector<Listed>& entries) {
    std::vector<std::string> names;
    for (const Listed& e : entries)
        names.push_back(e.isDirectory ? e.name + "/" : e.name);
    return names;
}

class CreateTest : public testing::Test {
protected:
    void SetUp() override {
        BuildCrc32Table();
        gRun.exitCode = EXITCODE_DONE;
        static int counter = 0;
        root = fs::path(testing::TempDir()) / ("pack_create_" + std::to_string(getpid()) + "_" + std::to_string(++counter));
        fs::remove_all(root);
        base = root / "base";
        fs::create_directories(base / "sub" / "empty");
        WriteAll(base / "a.txt", Text("alpha"));
        // Larger than one copy chunk, not a multiple of it.
        big.resize((3u << 20) + 123);
        for (size_t i = 0; i < big.size(); i++)
            big[i] = (uint8_t)(i * 2654435761u >> 13);
        WriteAll(base / "big.bin", big);
        WriteAll(base / "sub" / "b.txt", Text("beta"));
        WriteAll(base / "sub" / "skip.o", Text("object"));
        WriteAll(base / u8"\u00fcn\u00ef.txt", Text("unicode"));
        fs::create_symlink("a.txt", base / "link");
        archive = root / "out.zep";
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root, base, archive;
    Bytes big;
};

TEST_F(CreateTest, PacksFolderContentsInStableOrder) {
    // 1: the skipped link is a warning.
    ASSERT_EQ(Create({archive.string(), "-C", base.string(), ".", "--exclude", "*.o", "--quiet",
                      "--method", "store", "--level", "5", "--solid"}),
              1);
    std::vector<Listed> e = List(archive);
    // Names sorted bytewise within a folder; each folder after its contents; the link and the
    // excluded file are left out.
    std::vector<std::string> expected = {"a.txt", "big.bin", "sub\\b.txt", "sub\\empty/", "sub/",
                                         u8"\u00fcn\u00ef.txt"};
    ASSERT_EQ(Names(e), expected);
    EXPECT_EQ(e[0].data, Text("alpha"));
    EXPECT_EQ(e[1].data, big);
    EXPECT_EQ(e[1].dataCrc, Crc32Of(big.data(), big.size()));
    EXPECT_EQ(e[1].size, big.size());
    EXPECT_TRUE(e[5].flags & ENTRY_UNICODE_NAME);
    EXPECT_EQ(e[5].data, Text("unicode"));
    for (const Listed& entry : e)
        EXPECT_EQ(entry.flags & ENTRY_SOLID, 0) << "stored entries never continue a stream";
    EXPECT_EQ(gRun.exitCode, EXITCODE_DONE);
}

// Time and attributes come back as the platform reports them for the file itself.
// Compressed files form one stream unless --no-solid; the last of the two options wins.
TEST_F(CreateTest, PacksSolidByDefault) {
    static const struct {
        std::vector<std::string> options;
        bool solid;
    } cases[] = {{{}, true}, {{"--no-solid"}, false}, {{"--solid"}, true}, {{"--no-solid", "--solid"}, true},
                 {{"--solid", "--no-solid"}, false}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {archive.string(), "-C", base.string(), "a.txt", "sub/b.txt",
                                         "--quiet", "--method", "lz"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(Create(args), 0);
        std::vector<Listed> e = List(archive);
        ASSERT_EQ(e.size(), 2u);
        EXPECT_EQ(e[0].flags & ENTRY_SOLID, 0);
        EXPECT_EQ((e[1].flags & ENTRY_SOLID) != 0, c.solid) << testing::PrintToString(c.options);
    }
}

TEST_F(CreateTest, KeepsSubSecondTimeAndAttributes) {
    fs::path file = base / "a.txt";
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::nanoseconds(1234567800));
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    FoundEntry found;
    ASSERT_TRUE(FindOne(file.string().c_str(), nullptr, found));
    ASSERT_EQ(Create({archive.string(), file.string(), "--quiet"}), 0);
    std::vector<Listed> e = List(archive);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].name, StoredPathOf(file.string()));  // absolute: the root is dropped
    const FileDateTime& m = e[0].modified;
    const FileDateTime& f = found.modified;
    EXPECT_NE(f.subSecond, 0);
    EXPECT_EQ(std::vector<int>({m.year, m.month, m.day, m.hour, m.minute, m.second, m.subSecond}),
              std::vector<int>({f.year, f.month, f.day, f.hour, f.minute, f.second, f.subSecond}));
    // On POSIX the mode travels whole: a regular file, read-only for everyone.
    EXPECT_EQ(e[0].attributes & 0170000u, 0100000u);
    EXPECT_EQ(e[0].attributes & 0777u, 0444u);
}

// Paths are stored as given (relative to -C), a path named twice is packed once, and a
// trailing separator names the folder.
TEST_F(CreateTest, StoresPathsAsGiven) {
    ASSERT_EQ(Create({archive.string(), "-C", base.string(), "sub/", "a.txt", "sub/b.txt",
                      "./sub/../a.txt", "--quiet"}),
              0);
    std::vector<std::string> expected = {"sub\\b.txt", "sub\\empty/", "sub\\skip.o", "sub/", "a.txt"};
    EXPECT_EQ(Names(List(archive)), expected);
}

TEST_F(CreateTest, NeverPacksTheArchiveItself) {
    fs::path inside = base / "sub" / "self.zep";
    WriteAll(inside, Bytes(1000, 'x'));  // an earlier archive, seen by the scan
    ASSERT_EQ(Create({inside.string(), "-C", base.string(), "sub", "--quiet", "--force"}), 0);
    std::vector<std::string> expected = {"sub\\b.txt", "sub\\empty/", "sub\\skip.o", "sub/"};
    EXPECT_EQ(Names(List(inside)), expected);
}

TEST_F(CreateTest, ScriptBecomesTheComment) {
    const std::string script = "Title=Demo\r\nSilent=1\r\n";
    WriteAll(root / "script.txt", Text(script));
    ASSERT_EQ(Create({archive.string(), "--script", (root / "script.txt").string(), "-C",
                      base.string(), "a.txt", "--quiet"}),
              0);
    char* text = nullptr;
    int32_t length = 0;
    ReadSfxComment(archive.string().c_str(), &text, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, (size_t)length), script);
    HeapRelease(text);
    EXPECT_EQ(Names(List(archive)), std::vector<std::string>({"a.txt"}));
}

// The module goes first and the reader finds the archive behind it, whether the module is
// given inline or as the argument after --sfx. A Linux module makes the result executable.
TEST_F(CreateTest, PutsTheModuleInFront) {
    Bytes module = Text("MZ");
    module.resize(5000, 0x90);
    CarryModuleProbe(module);
    WriteAll(root / "mod.exe", module);
    Bytes elf = {0x7F, 'E', 'L', 'F'};
    elf.resize(3000, 0);
    CarryModuleProbe(elf);
    WriteAll(root / "mod.elf", elf);
    struct Case {
        std::vector<std::string> args;
        const Bytes* module;
    } cases[] = {
        {{"--sfx=" + (root / "mod.exe").string(), archive.string()}, &module},
        {{archive.string(), "--sfx", (root / "mod.exe").string()}, &module},
        {{"--sfx", (root / "mod.elf").string(), archive.string()}, &elf},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-C", base.string(), "a.txt", "--quiet"});
        ASSERT_EQ(Create(args), 0) << args[0];
        Bytes all = ReadAll(archive);
        ASSERT_GT(all.size(), c.module->size());
        EXPECT_TRUE(std::equal(c.module->begin(), c.module->end(), all.begin()));
        uint32_t start = 0;
        EXPECT_EQ(Names(List(archive, &start)), std::vector<std::string>({"a.txt"}));
        EXPECT_EQ(start, c.module->size());
        bool executable = (fs::status(archive).permissions() & fs::perms::owner_exec) != fs::perms::none;
        EXPECT_EQ(executable, c.module == &elf);
        fs::remove(archive);
    }
}

// A file that cannot serve as a module is refused before anything is written; a previous
// archive stays as it was.
TEST_F(CreateTest, RefusesUnusableModules) {
    Bytes holdsMarker = Text("MZ");
    holdsMarker.resize(3000, 0);
    holdsMarker.insert(holdsMarker.end(), MarkerBytes(), MarkerBytes() + MARKER_SIZE);
    Bytes tooLarge = Text("MZ");
    tooLarge.resize((size_t)MARKER_SEARCH_LAST_OFFSET + 1, 0);
    Bytes notAProgram = Text("just text, long enough");
    Bytes notOurs = Text("MZ");  // a program, but none of our modules
    notOurs.resize(3000, 0);
    CarryModuleProbe(tooLarge);
    const Bytes* modules[] = {&holdsMarker, &tooLarge, &notAProgram, &notOurs};
    WriteAll(archive, Text("previous"));
    for (const Bytes* module : modules) {
        WriteAll(root / "bad.exe", *module);
        EXPECT_EQ(Create({archive.string(), "--sfx=" + (root / "bad.exe").string(), "-C",
                          base.string(), "a.txt", "--quiet"}),
                  2);
        EXPECT_EQ(ReadAll(archive), Text("previous"));
    }
    // Exactly as large as the marker search allows: accepted (the text left there is no
    // archive of ours, so it goes first).
    fs::remove(archive);
    WriteAll(root / "edge.exe", Bytes(tooLarge.begin(), tooLarge.end() - 1));
    EXPECT_EQ(Create({archive.string(), "--sfx=" + (root / "edge.exe").string(), "-C", base.string(),
                      "a.txt", "--quiet"}),
              0);
    EXPECT_EQ(Names(List(archive)), std::vector<std::string>({"a.txt"}));
}

struct FailureCase {
    std::vector<std::string> args;  // "@A" is the archive, "@B" the base folder
    int exitCode;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    for (const std::string& a : c.args)
        *os << a << ' ';
}

class CreateFailureTest : public CreateTest, public testing::WithParamInterface<FailureCase> {};

// Bad command lines exit 64, unreadable inputs 2; either way an existing archive is kept.
TEST_P(CreateFailureTest, FailsWithoutTouchingTheArchive) {
    std::vector<std::string> args;
    for (const std::string& a : GetParam().args)
        args.push_back(a == "@A" ? archive.string() : a == "@B" ? base.string() : a);
    WriteAll(archive, Text("previous"));
    EXPECT_EQ(Create(args), GetParam().exitCode);
    EXPECT_EQ(ReadAll(archive), Text("previous"));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CreateFailureTest,
    testing::Values(FailureCase{{}, 64}, FailureCase{{"@A"}, 64},
                    FailureCase{{"@A", "@B", "--bogus"}, 64},
                    FailureCase{{"@A", "@B", "--method", "zip"}, 64},
                    FailureCase{{"@A", "@B", "--level", "6"}, 64},
                    FailureCase{{"@A", "@B", "--level=0"}, 64},
                    FailureCase{{"@A", "@B", "--exclude"}, 64},
                    FailureCase{{"@A", "-C", "@B", "missing.txt"}, 2},
                    FailureCase{{"@A", "@B", "--script", "/nonexistent/script.txt"}, 2}));

TEST_F(CreateTest, CannotCreateTheArchive) {
    EXPECT_EQ(Create({(root / "no" / "such" / "out.zep").string(), base.string(), "--quiet"}), 2);
    EXPECT_FALSE(fs::exists(root / "no"));
}

}  // namespace
