// Writes by name outside the extraction's own walk (desktop entries, the write-access probe,
// modes and attributes set after a file is closed) never go through what was planted on the
// way: a link, a dangling link or a hard link's other name keeps what it had, and a failed
// replacement leaves nothing half-made.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/disk_file.h"
#include "platform/file_modes.h"
#include "platform/paths.h"
#include "platform/replace_file.h"

namespace {

// Every writer must leave NEW_TEXT at its own name while the outside target still reads OLD_TEXT;
// sizeof minus one passes the length without the terminating zero.
const char NEW_TEXT[] = "new content\n";
const char OLD_TEXT[] = "outside\n";

// Returns "<missing>" when the file cannot be opened, so an absent file compares unequal to either
// text instead of stopping the test.
std::string ReadWhole(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return "<missing>";
    std::string data;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        data.append(buffer, n);
    fclose(f);
    return data;
}

void WriteText(const std::string& path, const char* text) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fputs(text, f);
    fclose(f);
}

// Counts names other than "." and ".."; a name starting with a dot counts only when its second
// character exists and is not a dot, so ".x" counts and "..x" does not. Returns -1 when the folder
// cannot be listed.
int CountEntries(const std::string& folder) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return -1;
    int count = 0;
    while (struct dirent* found = readdir(listing))
        count += found->d_name[0] != '.' || (found->d_name[1] != 0 && found->d_name[1] != '.');
    closedir(listing);
    return count;
}

// Passes true as the last argument; the writers table expects this writer's result to carry the
// owner's execute bit.
bool WriteWithReplace(const std::string& path) {
    return WriteFileReplacing(path.c_str(), NEW_TEXT, sizeof NEW_TEXT - 1, true);
}

// With reportErrors cleared, a failure comes back as false without a question to the front end;
// the result is Close's, so a failure at closing counts too.
bool WriteWithDiskFile(const std::string& path) {
    DiskFile file;
    file.reportErrors = false;
    if (!file.CreateOutput(path.c_str()))
        return false;
    file.Write(NEW_TEXT, sizeof NEW_TEXT - 1);
    return file.Close();
}

class ReplaceFileTest : public ::testing::Test {
protected:
    // Each test gets a fresh folder: outside/target.txt, holding OLD_TEXT, is what planted links
    // point to, and folder/ is where names are planted and written.
    void SetUp() override {
        char pattern[] = "/tmp/zep-replace-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(0, mkdir((root + "/outside").c_str(), 0777));
        ASSERT_EQ(0, mkdir((root + "/folder").c_str(), 0777));
        WriteText(root + "/outside/target.txt", OLD_TEXT);
    }
    void TearDown() override {
        EXPECT_EQ(0, system(("rm -rf '" + root + "'").c_str()));
    }
    std::string root;
};

// Each writer goes over each planted kind at its own numbered name, so n ends at 2 × 5 = 10, the
// count the folder must hold at the end.
TEST_F(ReplaceFileTest, PlantedNamesAreReplacedNeverWrittenThrough) {
    struct Planted {
        const char* what;
        std::function<void(const std::string& name)> plant;
    };
    const std::string target = root + "/outside/target.txt";
    const std::string missing = root + "/outside/new.txt";
    const Planted planted[] = {
        {"nothing", [](const std::string&) {}},
        {"an old file", [](const std::string& name) { WriteText(name, "old\n"); }},
        {"a link to a file outside", [&](const std::string& name) { ASSERT_EQ(0, symlink(target.c_str(), name.c_str())); }},
        {"a dangling link", [&](const std::string& name) { ASSERT_EQ(0, symlink(missing.c_str(), name.c_str())); }},
        {"a hard link to a file outside", [&](const std::string& name) { ASSERT_EQ(0, link(target.c_str(), name.c_str())); }},
    };
    struct Writer {
        const char* what;
        bool (*write)(const std::string& path);
        bool runnable;
    };
    // DiskFile::CreateOutput is expected to leave the execute bit off, and the whole-file
    // replacement to set it.
    const Writer writers[] = {{"whole-file replacement", WriteWithReplace, true},
                              {"DiskFile::CreateOutput", WriteWithDiskFile, false}};
    int n = 0;
    for (const Writer& writer : writers) {
        for (const Planted& p : planted) {
            SCOPED_TRACE(std::string(writer.what) + " over " + p.what);
            std::string name = root + "/folder/entry" + std::to_string(n++) + ".desktop";
            p.plant(name);
            EXPECT_TRUE(writer.write(name));
            struct stat info;
            // lstat rather than stat, so a link still at the name shows as a link and fails
            // S_ISREG; a link count of 1 shows a hard link's other name was let go of, not written
            // through.
            ASSERT_EQ(0, lstat(name.c_str(), &info));
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(1u, (unsigned)info.st_nlink);
            EXPECT_EQ(writer.runnable, (info.st_mode & S_IXUSR) != 0);
            EXPECT_EQ(NEW_TEXT, ReadWhole(name));
            // The target keeps OLD_TEXT and the dangling link's destination still does not exist,
            // so nothing went through what was planted.
            EXPECT_EQ(OLD_TEXT, ReadWhole(target));
            EXPECT_NE(0, access(missing.c_str(), F_OK));
        }
    }
    // Nothing but the entries themselves is left in the folder.
    EXPECT_EQ(n, CountEntries(root + "/folder"));
}

TEST_F(ReplaceFileTest, AFailedReplacementLeavesNoPartFile) {
    // A folder at the name cannot be replaced; the content written beside it must not stay.
    ASSERT_EQ(0, mkdir((root + "/folder/App.desktop").c_str(), 0777));
    // Both writers must fail, and the count of 1 leaves only App.desktop itself; a name in a
    // folder that does not exist fails as well.
    EXPECT_FALSE(WriteWithReplace(root + "/folder/App.desktop"));
    EXPECT_FALSE(WriteWithDiskFile(root + "/folder/App.desktop"));
    EXPECT_EQ(1, CountEntries(root + "/folder"));
    EXPECT_FALSE(WriteWithReplace(root + "/no-such-folder/App.desktop"));
}

// Works from inside folder/ so names are relative; 0100777 is a regular file's type bits with all
// permissions. Each attempt must fail and leave the target at 0644, including the second, where
// the link is a folder on the way rather than the last part.
TEST_F(ReplaceFileTest, ModesAreNeverSetThroughALink) {
    const std::string target = root + "/outside/target.txt";
    ASSERT_EQ(0, chmod(target.c_str(), 0644));
    ASSERT_EQ(0, symlink(target.c_str(), (root + "/folder/file-link").c_str()));
    ASSERT_EQ(0, symlink((root + "/outside").c_str(), (root + "/folder/folder-link").c_str()));
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(0, chdir((root + "/folder").c_str()));
    struct Case {
        const char* name;
        std::function<bool(const char* name)> set;
    };
    const Case cases[] = {
        {"file-link", [](const char* name) { return ApplyArchivedMode(name, nullptr, 0100777, false); }},
        {"folder-link/target.txt", [](const char* name) { return ApplyArchivedMode(name, nullptr, 0100777, false); }},
        {"file-link", [](const char* name) { return WriteAttributes(name, nullptr, FILE_ATTRIBUTE_READONLY); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.set(c.name));
        struct stat info;
        ASSERT_EQ(0, stat(target.c_str(), &info));
        EXPECT_EQ(0644u, (unsigned)(info.st_mode & 07777));
    }
    // What the run made itself still gets its mode.
    WriteText("own.txt", "own\n");
    EXPECT_TRUE(ApplyArchivedMode("own.txt", nullptr, 0100600, false));
    struct stat info;
    ASSERT_EQ(0, stat("own.txt", &info));
    EXPECT_EQ(0600u, (unsigned)(info.st_mode & 07777));
    // Restores the working folder so later tests do not run inside this test's temporary tree.
    ASSERT_EQ(0, chdir(previous));
}

}  // namespace
