// The extraction driver on small archives built here: the skip rules, solid skipping, unknown
// methods, refused passwords, existing files (replace, skip, rename, cancel), folders in the
// way, and that a failed entry leaves nothing behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "extract/existing_files.h"
#include "extract/extraction.h"
#include "platform/crc32.h"
#include "platform/disk_file.h"
#include "run/error_reporter.h"
#include "run/front_end.h"
#include "run/run_state.h"


namespace {

// ---- archives in memory

struct Entry {
    // With the defaults, an entry is a plain file whose data follows its header as is; each test
    // changes only the fields it needs.
    std::string name;
    std::string data;
    uint16_t flags = 0;
    uint8_t hostSystem = 2;
    uint32_t attributes = 0x20;
    uint8_t version = 29;
    uint8_t method = 0x30;
    bool badCrc = false;
    uint8_t type = 0x74;  // 0x7A for a sub-block
    // -1 means the header states the data's own length.
    int64_t unpSize = -1;  // the header's unpacked size when it differs from the data's
};

// Values are written little-endian, low byte first.
void Put16(std::string& s, uint16_t v) {
    s += (char)(v & 0xFF);
    s += (char)(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, (uint16_t)(v & 0xFFFF));
    Put16(s, (uint16_t)(v >> 16));
}

// Fills in headCrc and headSize of a header whose first 7 bytes are reserved.
std::string Seal(std::string header) {
    // The size goes into bytes 5 and 6 before the CRC is taken, because the CRC covers every byte
    // from offset 2, size included. Only the low 16 bits of the CRC32 are stored, in bytes 0 and
    // 1.
    header[5] = (char)(header.size() & 0xFF);
    header[6] = (char)(header.size() >> 8);
    uint32_t crc = Crc32Of(header.data() + 2, header.size() - 2);
    header[0] = (char)(crc & 0xFF);
    header[1] = (char)((crc >> 8) & 0xFF);
    return header;
}

// Builds the 7-byte base: two CRC bytes, the type, the flags in little-endian order, and two size
// bytes. Seal fills in the CRC and size bytes.
std::string Block(uint8_t type, uint16_t flags) {
    std::string h(7, '\0');
    h[2] = (char)type;
    h[3] = (char)(flags & 0xFF);
    h[4] = (char)(flags >> 8);
    return h;
}

// Fields follow in this order: packed size, unpacked size, host, CRC, time, version, method, name
// length, attributes and name. The raw data comes after the sealed header.
std::string EntryBlock(const Entry& e) {
    std::string h = Block(e.type, e.flags);
    size_t unpSize = e.unpSize >= 0 ? (size_t)e.unpSize : e.data.size();
    Put32(h, (uint32_t)e.data.size());
    Put32(h, (uint32_t)unpSize);
    h += (char)e.hostSystem;
    // A stored entry unpacks to at most its unpacked size.
    uint32_t crc = Crc32Of(e.data.data(), unpSize < e.data.size() ? unpSize : e.data.size());
    Put32(h, e.badCrc ? crc ^ 1 : crc);
    // A fixed packed timestamp makes every built archive identical from run to run.
    Put32(h, (uint32_t)((2020 - 1980) << 25 | 6 << 21 | 15 << 16 | 12 << 11));
    h += (char)e.version;
    h += (char)e.method;
    Put16(h, (uint16_t)e.name.size());
    Put32(h, e.attributes);
    h += e.name;
    return Seal(h) + e.data;
}

// The layout is: the seven-byte marker, the main header with six zero bytes, the entries, any
// extra raw blocks, and a sealed closing block last.
std::string Archive(const std::vector<Entry>& entries, uint16_t mainFlags = 0,
                    const std::vector<std::string>& extraBlocks = {}) {
    std::string a("Zep!\x1A\x07\x00", 7);
    std::string main = Block(0x73, mainFlags);
    Put16(main, 0);
    Put32(main, 0);
    a += Seal(main);
    for (const Entry& e : entries)
        a += EntryBlock(e);
    for (const std::string& b : extraBlocks)
        a += b;
    a += Seal(Block(0x7B, 0));
    return a;
}

// ---- a scripted user

class ScriptedFrontEnd : public FrontEnd {
public:
    // Lines are split by their error flag, so tests can compare informational and error output on
    // their own.
    void LogLine(bool isError, const char* text) override {
        (isError ? errors : infos).push_back(text);
    }
    void ShowProgress(int) override {}
    void PumpOneMessage() override {}
    // Counts each question and always declines.
    bool AskPassword(int, const char*, char*, int) override {
        passwordQuestions++;
        return false;
    }
    bool AskNextVolume(char*, int) override { return false; }
    // Records the name asked about and takes the next scripted answer, or "N" when the script is
    // empty. "R<name>" writes the new name into the caller's buffer, cut to capacity, and returns
    // 'R'. Any other answer returns its first letter as is, unknown ones such as '?' included.
    char AskReplace(char* name, int capacity, uint32_t, uint32_t) override {
        asked.push_back(name);
        std::string answer = answers.empty() ? "N" : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        if (answer.size() > 1) {  // "R<new name>"
            snprintf(name, (size_t)capacity, "%s", answer.c_str() + 1);
            return 'R';
        }
        return answer[0];
    }
    bool ConfirmWriteRetry(const char*) override { return false; }
    void ShowMessage(const char*, const char*) override {}
    void FinishFatal() override {}

    std::vector<std::string> infos, errors, asked, answers;
    int passwordQuestions = 0;
};

class DriverTest : public ::testing::Test {
protected:
    // The folder name is unique per pid and test. The archive sits beside the folder, so it never
    // shows in FilesHere. The chdir makes extraction write into this folder.
    void SetUp() override {
        ResetRunState();
        SetFrontEnd(&frontEnd);
        char cwd[4096];
        ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
        startFolder = cwd;
        folder = testing::TempDir() + "zep_driver_" + std::to_string(getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name();
        archivePath = folder + ".zep";
        Clean();
        ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
        ASSERT_EQ(0, chdir(folder.c_str()));
    }
    void TearDown() override {
        SetFrontEnd(nullptr);
        EXPECT_EQ(0, chdir(startFolder.c_str()));
        Clean();
    }
    // ASSERT inside this void helper ends only Clean, not the test.
    void Clean() {
        std::string command = "rm -rf '" + folder + "' '" + archivePath + "'";
        ASSERT_EQ(0, system(command.c_str()));
    }
    // The archive is written to disk and extracted. Run state is not reset here, so a test that
    // runs twice keeps whatever the first run left in gRun.
    void Run(const std::string& archive, bool verifyOnly = false) {
        FILE* f = fopen(archivePath.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        fwrite(archive.data(), 1, archive.size(), f);
        fclose(f);
        RunExtraction(archivePath.c_str(), verifyOnly);
    }
    // A file that cannot be opened reads as "<absent>", so absence compares as an ordinary string.
    static std::string Contents(const std::string& path) {
        FILE* f = fopen(path.c_str(), "rb");
        if (f == nullptr)
            return "<absent>";
        std::string s;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            s.append(buffer, n);
        fclose(f);
        return s;
    }
    static void Write(const std::string& path, const std::string& data) {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
    static bool IsFolder(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    // Lists only the top level of the working folder and skips dot names.
    std::set<std::string> FilesHere() {
        std::set<std::string> names;
        DIR* dir = opendir(".");
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                names.insert(e->d_name);
        closedir(dir);
        return names;
    }

    ScriptedFrontEnd frontEnd;
    std::string startFolder, folder, archivePath;
};

Entry File(const std::string& name, const std::string& data) {
    Entry e;
    e.name = name;
    e.data = data;
    return e;
}

// Expects that the 0x0800 flag, label attributes from the default host, and names starting __ZEP_
// or __zep_ in any folder are all skipped with no message. The host-3 entry with 0x81A4 is still
// written.
TEST_F(DriverTest, SkipRulesPassEntriesOverSilently) {
    Entry flagged = File("flagged.txt", "no");
    flagged.flags = 0x0800;
    Entry label = File("LABEL", "");
    label.attributes = 0x08;
    Entry labelWithData = File("DATALABEL", "looks like data");
    labelWithData.attributes = 0x28;
    Entry unixLabel = File("unix.txt", "kept");  // bit 0x08 is no label from host 3
    unixLabel.hostSystem = 3;
    unixLabel.attributes = 0x81A4;
    Run(Archive({File("a.txt", "alpha"), File("__ZEP_helper.dll", "hidden"), flagged, label,
                 labelWithData, unixLabel, File("docs\\__zep_x", "hidden too"), File("b.txt", "beta")}));
    EXPECT_EQ(0, gRun.exitCode);
    EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt", "unix.txt"}), FilesHere());
    EXPECT_EQ("kept", Contents("unix.txt"));
    EXPECT_EQ((std::vector<std::string>{"Extracting a.txt", "Extracting unix.txt", "Extracting b.txt"}),
              frontEnd.infos);
    EXPECT_TRUE(frontEnd.errors.empty());
}

// With main flag 0x0008, skipped entries are reported as "Skipping", and a bad CRC on a skipped
// entry raises no error.
TEST_F(DriverTest, SolidArchiveDecodesSkippedEntriesWithoutWriting) {
    Entry flagged = File("flagged.txt", "not written");
    flagged.flags = 0x0800;
    Entry bad = File("bad.txt", "crc is not checked when skipping");
    bad.flags = 0x0800;
    bad.badCrc = true;
    Run(Archive({File("a.txt", "alpha"), flagged, bad, File("b.txt", "beta")}, 0x0008));
    EXPECT_EQ(0, gRun.exitCode);
    EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt"}), FilesHere());
    EXPECT_EQ((std::vector<std::string>{"Extracting a.txt", "Skipping flagged.txt", "Skipping bad.txt",
                                        "Extracting b.txt"}),
              frontEnd.infos);
}

// Version 20 with method 0x33 gives one "Unknown method" error and exit code 1, while the stored
// version-20 entry is still extracted.
TEST_F(DriverTest, UnknownMethodIsReportedAndTheRestExtracts) {
    Entry old = File("old.txt", "v20 packed");
    old.version = 20;
    old.method = 0x33;
    Entry v20stored = File("v20.txt", "v20 stored");
    v20stored.version = 20;
    Run(Archive({old, v20stored}));
    EXPECT_EQ(1, gRun.exitCode);
    EXPECT_EQ((std::set<std::string>{"v20.txt"}), FilesHere());
    EXPECT_EQ("v20 stored", Contents("v20.txt"));
    EXPECT_EQ((std::vector<std::string>{"Unknown method in old.txt"}), frontEnd.errors);
}

// The backslash name is written as sub/bad.bin. Its 70000 bytes need more than one copy round, and
// after the CRC failure the file must be gone while c.txt is still written, with exit code 3.
TEST_F(DriverTest, CrcFailureDeletesTheFileAndGoesOn) {
    Entry bad = File("sub\\bad.bin", std::string(70000, 'x'));  // larger than one copy round
    bad.badCrc = true;
    Run(Archive({bad, File("c.txt", "gamma")}));
    EXPECT_EQ(3, gRun.exitCode);
    EXPECT_EQ("<absent>", Contents("sub/bad.bin"));
    EXPECT_EQ("gamma", Contents("c.txt"));
    EXPECT_EQ((std::vector<std::string>{"CRC failed in sub/bad.bin"}), frontEnd.errors);
}

// The written file holds only the bytes actually unpacked: unpSize 4 cuts "0123456789" to "0123",
// and unpSize 300 on three bytes gives "abc" with no padding.
TEST_F(DriverTest, StoredDataLongerOrShorterThanItsSizeGivesExactlyWhatWasUnpacked) {
    Entry longer = File("longer.txt", "0123456789");
    longer.unpSize = 4;
    // The output is given its length in advance; data that ends early must not leave zeros.
    Entry shorter = File("shorter.txt", "abc");
    shorter.unpSize = 300;
    Run(Archive({longer, shorter, File("next.txt", "next")}));
    EXPECT_EQ(0, gRun.exitCode);
    EXPECT_EQ("0123", Contents("longer.txt"));
    EXPECT_EQ("abc", Contents("shorter.txt"));
    EXPECT_EQ("next", Contents("next.txt"));
}

// Flag 0x0004 leads to exactly one password question. Refusing it ends the archive before
// after.txt, writes nothing, and gives exit code 1 with errorCount 2.
TEST_F(DriverTest, RefusedPasswordEndsTheArchiveWithoutTheNothingExtractedReport) {
    Entry secret = File("secret.txt", "0123456789abcdef");
    secret.flags = 0x0004;
    Run(Archive({secret, File("after.txt", "not reached")}));
    EXPECT_EQ(1, frontEnd.passwordQuestions);
    EXPECT_EQ((std::vector<std::string>{"Wrong password for secret.txt"}), frontEnd.errors);
    EXPECT_EQ(2, gRun.errorCount);  // the refusal itself counts once more
    EXPECT_TRUE(FilesHere().empty());
    EXPECT_EQ(1, gRun.exitCode);
}

// The sub-block named AV stops the run before b.txt. In the second run, a 0x76 block placed before
// d.txt stops it likewise. a.txt remains from the first run because the folder is shared.
TEST_F(DriverTest, TrailersEndTheArchiveAtTheNextFile) {
    Entry av = File("AV", "");
    av.type = 0x7A;
    std::string trailer76 = Seal(Block(0x76, 0));
    Run(Archive({File("a.txt", "alpha"), av, File("b.txt", "beta")}));
    EXPECT_EQ((std::set<std::string>{"a.txt"}), FilesHere());
    EXPECT_EQ(0, gRun.exitCode);

    frontEnd.infos.clear();
    Run(Archive({File("c.txt", "gamma")}, 0, {trailer76, EntryBlock(File("d.txt", "delta"))}));
    EXPECT_EQ((std::set<std::string>{"a.txt", "c.txt"}), FilesHere());
}

// When every entry is skipped, exit code 1 is set without any error line.
TEST_F(DriverTest, NothingExtractedRaisesMinor) {
    Entry flagged = File("flagged.txt", "no");
    flagged.flags = 0x0800;
    Run(Archive({flagged}));
    EXPECT_EQ(1, gRun.exitCode);
    EXPECT_TRUE(frontEnd.errors.empty());
}

// A missing archive gives exit code 6 and one "Cannot open" line with the system's error text. A
// file that is not an archive gives 1 whatever its extension, and adds no error line.
TEST_F(DriverTest, ArchiveThatCannotBeOpenedOrIsNoArchive) {
    RunExtraction((folder + "/missing.zep").c_str());
    EXPECT_EQ(6, gRun.exitCode);
    ASSERT_EQ(1u, frontEnd.errors.size());
    EXPECT_EQ("Cannot open " + folder + "/missing.zep: No such file or directory", frontEnd.errors[0]);

    Write("plain.zep", "not an archive at all");
    Write("plain.txt", "not an archive at all");
    RunExtraction((folder + "/plain.zep").c_str());
    EXPECT_EQ(1, gRun.exitCode);
    RunExtraction((folder + "/plain.txt").c_str());
    EXPECT_EQ(1, gRun.exitCode);  // only "nothing extracted"
    EXPECT_EQ(1u, frontEnd.errors.size());
}

// Each case starts from a fresh run state, because alwaysOverwrite and neverOverwrite would
// otherwise carry over to the next case.
TEST_F(DriverTest, ExistingFilesFollowTheAnswers) {
    struct Case {
        const char* answers;  // one letter per question, "R..." renames
        const char* expectA;
        const char* expectB;
        bool alwaysAfter;
        bool neverAfter;
        int exitCode;  // nothing written at all counts as a minor problem
    };
    const Case cases[] = {
        {"YN", "new-a", "old-b", false, false, 0},
        {"A", "new-a", "new-b", true, false, 0},
        {"L", "old-a", "old-b", false, true, 1},
        {"?Y", "new-a", "old-b", false, false, 0},  // unusable answers ask again
    };
    // Answers are used in question order: "A" replaces both files without a second question, "L"
    // keeps both, and "?" is asked again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        ResetRunState();
        Write("a.txt", "old-a");
        Write("b.txt", "old-b");
        frontEnd.answers.clear();
        for (const char* p = c.answers; *p; p++)
            frontEnd.answers.push_back(std::string(1, *p));
        Run(Archive({File("a.txt", "new-a"), File("b.txt", "new-b")}));
        EXPECT_EQ(c.expectA, Contents("a.txt"));
        EXPECT_EQ(c.expectB, Contents("b.txt"));
        EXPECT_EQ(c.alwaysAfter, gRun.alwaysOverwrite);
        EXPECT_EQ(c.neverAfter, gRun.neverOverwrite);
        EXPECT_EQ(c.exitCode, gRun.exitCode);
        EXPECT_TRUE(frontEnd.errors.empty());
    }
}

// A bare new name stays in the entry's folder. A name that is already taken leads to a second
// question about that name. A name with a path replaces the whole path.
TEST_F(DriverTest, RenameKeepsTheFolderForABareNameAndAsksAgainWhenTaken) {
    ASSERT_EQ(0, mkdir("docs", 0755));
    Write("docs/a.txt", "old-a");
    Write("docs/taken.txt", "taken");
    frontEnd.answers = {"Rtaken.txt", "Rfree.txt"};
    Run(Archive({File("docs\\a.txt", "new-a")}));
    EXPECT_EQ((std::vector<std::string>{"docs/a.txt", "docs/taken.txt"}), frontEnd.asked);
    EXPECT_EQ("old-a", Contents("docs/a.txt"));
    EXPECT_EQ("taken", Contents("docs/taken.txt"));
    EXPECT_EQ("new-a", Contents("docs/free.txt"));

    frontEnd.asked.clear();
    frontEnd.answers = {"Rother/b.txt"};
    Run(Archive({File("docs\\a.txt", "newer")}));
    EXPECT_EQ("newer", Contents("other/b.txt"));  // a path replaces the whole path
}

// With alwaysOverwrite set, a read-only file is replaced without any question.
TEST_F(DriverTest, ReadOnlyFileIsReplaced) {
    Write("ro.txt", "old");
    ASSERT_EQ(0, chmod("ro.txt", 0444));
    gRun.alwaysOverwrite = true;
    Run(Archive({File("ro.txt", "new")}));
    EXPECT_EQ("new", Contents("ro.txt"));
    EXPECT_EQ(0, gRun.exitCode);
}

// EXPECT_EXIT runs the extraction in a child process that must exit with 255. The disk checks
// afterwards show that z.txt was written before the cancel and a.txt was left as it was.
TEST_F(DriverTest, CancelInTheReplaceQuestionEndsTheRun) {
    Write("a.txt", "old-a");
    frontEnd.answers = {"C"};
    EXPECT_EXIT(Run(Archive({File("z.txt", "first"), File("a.txt", "new-a")})),
                testing::ExitedWithCode(255), "");
    EXPECT_EQ("old-a", Contents("a.txt"));
    EXPECT_EQ("first", Contents("z.txt"));
}

// The entry is a folder (flags 0x00E0, attribute 0x10). Answering "N" keeps the file, reports the
// mkdir error, and gives exit code 9. Answering "Y" replaces the file with the folder, and the
// next entry is written inside it.
TEST_F(DriverTest, FileInTheWayOfAFolder) {
    Entry dir = File("x", "");
    dir.flags = 0x00E0;
    dir.attributes = 0x10;
    Entry inside = File("x\\in.txt", "inside");

    Write("x", "a file");
    frontEnd.answers = {"N"};
    Run(Archive({dir}));
    EXPECT_EQ("a file", Contents("x"));
    EXPECT_EQ((std::vector<std::string>{"Cannot create folder x: Not a directory"}), frontEnd.errors);
    EXPECT_EQ(9, gRun.exitCode);

    frontEnd.errors.clear();
    frontEnd.answers = {"Y"};
    Run(Archive({dir, inside}));
    EXPECT_TRUE(IsFolder("x"));
    EXPECT_EQ("inside", Contents("x/in.txt"));
    EXPECT_EQ(0, gRun.exitCode);
    EXPECT_TRUE(frontEnd.errors.empty());
}

// An existing folder counts as made, data on a folder entry is ignored, and missing parents are
// created for both folders and files.
TEST_F(DriverTest, ExistingFolderCountsAsMadeAndMissingParentsAreCreated) {
    Entry dir = File("p\\q", "");
    dir.flags = 0x00E0;
    dir.attributes = 0x10;
    ASSERT_EQ(0, mkdir("p", 0755));
    ASSERT_EQ(0, mkdir("p/q", 0755));
    Entry deep = dir;
    deep.name = "m\\n\\o";
    deep.data = "a folder carries no data; this is no header either";
    Run(Archive({dir, deep, File("r\\s\\t.txt", "deep file")}));
    EXPECT_EQ(0, gRun.exitCode);
    EXPECT_TRUE(IsFolder("p/q"));
    EXPECT_TRUE(IsFolder("m/n/o"));
    EXPECT_EQ("deep file", Contents("r/s/t.txt"));
}

// A leading "..", drive letter, "\\server\share" prefix or "/" is dropped, so every name lands
// inside. A name that is only ".." is not written at all.
TEST_F(DriverTest, NamesThatTryToLeaveTheFolderStayInside) {
    Run(Archive({File("..\\..\\up.txt", "1"), File("C:\\dir\\f.txt", "2"), File("\\\\srv\\share\\u.txt", "3"),
                 File("..", "4"), File("/abs.txt", "5")}));
    EXPECT_EQ("1", Contents("up.txt"));
    EXPECT_EQ("2", Contents("dir/f.txt"));
    EXPECT_EQ("3", Contents("u.txt"));
    EXPECT_EQ("5", Contents("abs.txt"));
    EXPECT_EQ((std::set<std::string>{"up.txt", "dir", "u.txt", "abs.txt"}), FilesHere());
}

// With no file given, CreateOutputFile only removes the existing path, and reports that it was not
// declined.
TEST_F(DriverTest, CreateOutputFileWithoutAFileRemovesWhatIsInTheWay) {
    Write("gone", "x");
    gRun.alwaysOverwrite = true;
    char path[PATH_BUFFER_SIZE] = "gone";
    wchar16 wide[PATH_BUFFER_SIZE] = {0};
    bool declined = true;
    EXPECT_TRUE(CreateOutputFile(nullptr, path, wide, 0, 0, &declined));
    EXPECT_FALSE(declined);
    EXPECT_EQ("<absent>", Contents("gone"));
    // No alias clash is ever seen where the system has no 8.3 names.
    Write("LONGFI~1.TXT", "y");
    EXPECT_FALSE(FixShortNameClash("LONGFI~1.TXT", nullptr));
}

// In verify mode nothing is created, the folder entry included, but the CRC failure is still
// reported and gives exit code 3.
TEST_F(DriverTest, TestModeChecksWithoutCreatingAnything) {
    Entry bad = File("bad.bin", "broken");
    bad.badCrc = true;
    Entry dir = File("d", "");
    dir.flags = 0x00E0;
    dir.attributes = 0x10;
    Run(Archive({dir, File("a.txt", "alpha"), bad}), true);
    EXPECT_EQ(3, gRun.exitCode);
    EXPECT_TRUE(FilesHere().empty());
    EXPECT_EQ((std::vector<std::string>{"CRC failed in bad.bin"}), frontEnd.errors);
}

}  // namespace
