// The translation block of zep create --translations: keys as the module computes them, the
// source syntax and its conversion to Windows-1252, the block's escapes and size limit, the
// module's search for the block, and the option on the command line.
#include <unistd.h>
#include <stdint.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "pack/create_command.h"
#include "pack/translations.h"
#include "platform/crc32.h"

namespace fs = std::filesystem;

namespace {

typedef std::vector<uint8_t> Bytes;

std::string Build(const std::string& source, bool* ok = nullptr, std::string* problem = nullptr) {
    Bytes block;
    std::string why;
    bool built = BuildTranslationBlock(source.data(), source.size(), block, why);
    if (ok != nullptr)
        *ok = built;
    if (problem != nullptr)
        *problem = why;
    return std::string(block.begin(), block.end());
}

const char MARK_LINE[] = "***messages**\r\n";

TEST(TranslationKey, MatchesTheModulesKeys) {
    BuildCrc32Table();
    struct Case {
        char kind;
        std::string context, english;
        uint32_t key;
    } cases[] = {
        {'s', "", "Close", 0x28968711},
        {'$', "STARTDLG", "", 0x3478d231},                      // the dialog's scale
        {'$', "LTR", "LTR", 0x50a17ae8},                        // the direction
        {'$', "STARTDLG", "Zur\xFC" "ck", 0x7547ba94},           // Windows-1252 bytes
        {'s', "", "Errors encountered\nLook", 0xbf9d59f4},      // a real line feed
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranslationKey(c.kind, c.context, c.english), c.key) << c.english;
}

// Comments, blank lines, a byte-order mark and CR LF line ends are skipped; escapes are read on
// both sides of '=', keys are taken over Windows-1252 text, and the translation is written in
// Windows-1252 with the block's own escapes.
TEST(TranslationBlock, WritesEntriesAsTheModuleReadsThem) {
    BuildCrc32Table();
    const std::string source = "\xEF\xBB\xBF# German texts\r\n"
                               "\r\n"
                               "s|Close=Schlie\xC3\x9F" "en\r\n"
                               "   \n"
                               R"($STARTDLG|Zurück=Back \"up\" C:\\x\tend)" "\n"
                               R"(s|Errors encountered\nLook=Fehler\nSiehe)" "\n"
                               "$STARTDLG|=120*100\n"
                               R"($STARTDLG|A\=B=€)";
    bool ok = false;
    std::string problem;
    std::string block = Build(source, &ok, &problem);
    ASSERT_TRUE(ok) << problem;
    std::string expected = std::string(MARK_LINE) +
                           "28968711=\"Schlie\xDF" "en\"\r\n"
                           R"(7547ba94="Back \"up\" C:\\x\tend")" "\r\n"
                           R"(bf9d59f4="Fehler\nSiehe")" "\r\n"
                           "3478d231=\"120*100\"\r\n"
                           "b45a87e7=\"\x80\"\r\n";
    expected += '\0';
    EXPECT_EQ(block, expected);
}

TEST(TranslationBlock, RefusesWhatTheModuleCouldNotUse) {
    BuildCrc32Table();
    struct Case {
        std::string source;
        const char* problem;
    } cases[] = {
        {"x|Close=Zu", "line 1: an entry starts with s"},
        {"# ok\nsClose=Zu", "line 2: no '|'"},
        {"s|Close", "no '='"},
        {"s|Close\\=Zu", "no '='"},
        {"sSTARTDLG|Close=Zu", "message texts take no context"},
        {"$|Close=Zu", "need the dialog's resource name"},
        {"s|Close=Zamkni\xC4\x99", "U+0119 has no place in Windows-1252"},
        {"s|Cl\xFF" "ose=Zu", "invalid UTF-8"},
        {"s|Close=Z\x01u", "control characters"},
        {"s|Close=Z\x1A\x07u", "control characters"},
        {std::string("s|Close=Z\0u", 11), "zero byte"},
        {"$STARTDLG|=120", "WIDTH*HEIGHT"},
        {"$STARTDLG|=wide*100", "WIDTH*HEIGHT"},
        {"s|Close=Zu\ns|Close=Schliessen", "line 2: this text has been translated"},
    };
    for (const Case& c : cases) {
        bool ok = true;
        std::string problem;
        Build(c.source, &ok, &problem);
        EXPECT_FALSE(ok) << c.source;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.source << " -> " << problem;
    }
}

// The module reads at most 65,536 bytes of the block, so the zero byte must fall within them.
TEST(TranslationBlock, FitsTheModulesReadLimit) {
    BuildCrc32Table();
    // Marker line (15), key and quotes and line end (13), the text, the zero byte (1).
    const size_t fixed = 15 + 13 + 1;
    bool ok = false;
    std::string problem;
    std::string block = Build("s|Close=" + std::string(TRANSLATION_BLOCK_LIMIT - fixed, 'z'), &ok, &problem);
    EXPECT_TRUE(ok) << problem;
    EXPECT_EQ(block.size(), TRANSLATION_BLOCK_LIMIT);
    Build("s|Close=" + std::string(TRANSLATION_BLOCK_LIMIT - fixed + 1, 'z'), &ok, &problem);
    EXPECT_FALSE(ok);
    EXPECT_NE(problem.find("at most 65536"), std::string::npos) << problem;
}

// The module searches 64 overlapping reads of 8 KiB and stops at the archive's marker; the
// block is placed only where that search finds it.
TEST(TranslationBlock, IsPlacedOnlyWhereTheModuleFindsIt) {
    BuildCrc32Table();
    Bytes block;
    std::string problem;
    const std::string source = "s|Close=Zu\n";
    ASSERT_TRUE(BuildTranslationBlock(source.data(), source.size(), block, problem));
    const size_t lastFound = 63 * (8192 - 16) + 8192 - 16;  // the last position the search tests
    const uint8_t* archiveMark = MarkerBytes();
    struct Case {
        size_t moduleSize;
        std::string insert;  // put into the module at offset 100
        bool placed;
    } cases[] = {
        {2, "", true},
        {8180, "", true},  // the marker across the overlap of two reads
        {lastFound, "", true},
        {lastFound + 1, "", false},
        {5000, std::string((const char*)archiveMark, 6), false},  // the search stops there
        {5000, "***messages**", false},                            // an older block wins
    };
    for (const Case& c : cases) {
        Bytes module(c.moduleSize, 0x90);
        module[0] = 'M';
        module[1] = 'Z';
        std::copy(c.insert.begin(), c.insert.end(), module.begin() + 100);
        Bytes original = module;
        bool placed = AttachTranslationBlock(module, block, problem);
        EXPECT_EQ(placed, c.placed) << c.moduleSize << " " << problem;
        if (placed) {
            ASSERT_EQ(module.size(), original.size() + block.size());
            EXPECT_TRUE(std::equal(original.begin(), original.end(), module.begin()));
            EXPECT_EQ(FindTranslationBlock(module.data(), module.size()), (int64_t)original.size());
        } else {
            EXPECT_EQ(module, original) << "a refused block leaves the module as it was";
        }
    }
}

class TranslationsCreateTest : public testing::Test {
protected:
    void SetUp() override {
        BuildCrc32Table();
        root = fs::path(testing::TempDir()) / ("pack_translations_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        Write(root / "a.txt", "alpha");
        Write(root / "texts.txt", "s|Close=Schlie\xC3\x9F" "en\n$STARTDLG|=120*100\n");
        Bytes module(5000, 0x90);
        module[0] = 'M';
        module[1] = 'Z';
        // The text every module of ours carries (the name of its write-access probe).
        const char probe[] = "__tmp_zep_sfx_access_check_";
        std::copy(probe, probe + sizeof probe - 1, module.begin() + 100);
        Write(root / "mod.exe", std::string(module.begin(), module.end()));
        archive = root / "setup.exe";
    }
    void TearDown() override { fs::remove_all(root); }

    static void Write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static int Create(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        return RunCreate((int)argv.size(), argv.data());
    }

    fs::path root, archive;
};

// The block lies between module and archive, and the archive is still found behind it.
TEST_F(TranslationsCreateTest, PutsTheBlockBetweenModuleAndArchive) {
    ASSERT_EQ(Create({archive.string(), "--sfx=" + (root / "mod.exe").string(), "--translations",
                      (root / "texts.txt").string(), "-C", root.string(), "a.txt", "--quiet"}),
              0);
    std::ifstream in(archive, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string block = std::string(MARK_LINE) + "28968711=\"Schlie\xDF" "en\"\r\n3478d231=\"120*100\"\r\n";
    block += '\0';
    ASSERT_GT(all.size(), 5000 + block.size());
    EXPECT_EQ(all.substr(5000, block.size()), block);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchive(archive.string().c_str(), nullptr));
    EXPECT_EQ(reader.archiveStart, 5000 + block.size());
}

TEST_F(TranslationsCreateTest, RefusesBadUse) {
    Write(root / "bad.txt", "s|Close\n");
    std::string texts = (root / "texts.txt").string(), module = "--sfx=" + (root / "mod.exe").string();
    struct Case {
        std::vector<std::string> options;
        int exitCode;
    } cases[] = {
        {{"--translations", texts}, 64},  // no module to read them
        {{module, "--translations"}, 64},
        {{module, "--translations", (root / "none.txt").string()}, 2},
        {{module, "--translations=" + (root / "bad.txt").string()}, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {archive.string(), "-C", root.string(), "a.txt", "--quiet"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(Create(args), c.exitCode) << c.options.back();
        EXPECT_FALSE(fs::exists(archive)) << c.options.back();
    }
}

}  // namespace
