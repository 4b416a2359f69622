// The Delete command on Linux: wildcards remove files and whole folders, '..' reaches beside the
// destination, and removal never follows a link (a matched link goes, what it points to stays);
// the destination itself, roots and system folders are never removed. Also the tree removal and
// the temporary folder's removal at the end of a TempMode run.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/protected_paths.h"
#include "run/error_reporter.h"
#include "sfx/install_actions.h"
#include "sfx/install_folders.h"
#include "sfx/script.h"
#include "sfx/settings.h"

namespace {

// A scratch folder with the destination "dest" inside it and an "outside" folder beside it;
// the destination is the current directory during each test.
class InstallDeleteTest : public testing::Test {
protected:
    // mkdtemp gives each test its own root; the old directory is saved so TearDown can return to
    // it, and dest becomes current because masks are taken relative to it.
    void SetUp() override {
        char pattern[] = "/tmp/zep_install_delete_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        root = pattern;
        ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
        MakeFolder(root + "/dest");
        MakeFolder(root + "/outside");
        MakeFile(root + "/outside/keep.txt");
        MakeFile(root + "/precious.txt");
        ASSERT_EQ(0, chdir((root + "/dest").c_str()));
        gSettings = SfxSettings();
    }
    void TearDown() override {
        ASSERT_EQ(0, chdir(previous));
        // Write permission is restored first because tests leave read-only files and a 0555 folder
        // that rm -rf could not empty.
        std::string command = "chmod -R u+w '" + root + "' && rm -rf '" + root + "'";
        ASSERT_EQ(0, system(command.c_str()));
        gSettings = SfxSettings();
    }
    static void MakeFolder(const std::string& path) { ASSERT_EQ(0, mkdir(path.c_str(), 0755)); }
    static void MakeFile(const std::string& path) {
        std::ofstream out(path);
        out << "data";
    }
    // lstat reports a link itself, so a removed link counts as gone even while its target remains.
    static bool Exists(const std::string& path) {
        struct stat info;
        return lstat(path.c_str(), &info) == 0;
    }
    // Paths that deletes aimed elsewhere must never touch: a file inside the sibling folder, a
    // file beside dest, and dest itself.
    void ExpectOutsideIntact() {
        EXPECT_TRUE(Exists(root + "/outside/keep.txt"));
        EXPECT_TRUE(Exists(root + "/precious.txt"));
        EXPECT_TRUE(Exists(root + "/dest"));
    }

    std::string root;
    char previous[1024];
};

TEST_F(InstallDeleteTest, WildcardsRemoveMatchingFilesAndWholeFolders) {
    MakeFile("a.tmp");
    MakeFile("b.tmp");
    MakeFile("keep.dat");
    MakeFolder("old");
    MakeFolder("old/deeper");
    MakeFile("old/deeper/x.tmp");
    MakeFile("old/readonly.txt");
    // A read-only file and a 0555 folder inside "old" do not stop the whole-folder removal below.
    ASSERT_EQ(0, chmod("old/readonly.txt", 0444));
    ASSERT_EQ(0, chmod("old/deeper", 0555));

    RunInstallCommand(CMD_DELETE, PHASE_DELETE, "*.tmp");
    EXPECT_FALSE(Exists("a.tmp"));
    EXPECT_FALSE(Exists("b.tmp"));
    EXPECT_TRUE(Exists("keep.dat"));
    EXPECT_TRUE(Exists("old/deeper/x.tmp"));  // one level only

    RunInstallCommand(CMD_DELETE, PHASE_DELETE, "ol?");
    EXPECT_FALSE(Exists("old"));
    EXPECT_TRUE(Exists("keep.dat"));

    MakeFolder("sub");
    MakeFile("sub/one.log");
    MakeFile("sub/two.txt");
    // A backslash in a mask separates folders like '/'.
    RunInstallCommand(CMD_DELETE, PHASE_DELETE, "sub\\*.log");
    EXPECT_FALSE(Exists("sub/one.log"));
    EXPECT_TRUE(Exists("sub/two.txt"));
    ExpectOutsideIntact();
}

// A drive with or without its backslash, "/" and a share with or without a trailing backslash are
// roots; one level below any of them is not.
TEST(InstallDeleteRoot, WildcardFolderGuardKnowsRoots) {
    EXPECT_TRUE(IsRootFolder("C:\\"));
    EXPECT_TRUE(IsRootFolder("C:"));
    EXPECT_TRUE(IsRootFolder("/"));
    EXPECT_TRUE(IsRootFolder("\\\\server\\share"));
    EXPECT_TRUE(IsRootFolder("\\\\server\\share\\"));
    EXPECT_FALSE(IsRootFolder("C:\\App"));
    EXPECT_FALSE(IsRootFolder("\\\\server\\share\\App"));
    EXPECT_FALSE(IsRootFolder("/home"));
}

// Delete in the setup or shortcuts phase leaves the file.
TEST_F(InstallDeleteTest, DeleteActsOnlyInItsPhase) {
    MakeFile("a.tmp");
    RunInstallCommand(CMD_DELETE, PHASE_SETUP, "a.tmp");
    RunInstallCommand(CMD_DELETE, PHASE_SHORTCUTS, "a.tmp");
    EXPECT_TRUE(Exists("a.tmp"));
}

TEST_F(InstallDeleteTest, DotDotMasksReachBesideTheDestination) {
    MakeFolder(root + "/old-version");
    MakeFolder(root + "/old-version/plugins");
    MakeFile(root + "/old-version/plugins/p.dll");
    MakeFile(root + "/old-version/app.exe");
    // A trailing wildcard empties old-version, subfolders included, but keeps the folder.
    DeleteMatches("..\\old-version\\*");
    EXPECT_TRUE(Exists(root + "/old-version"));
    EXPECT_FALSE(Exists(root + "/old-version/app.exe"));
    EXPECT_FALSE(Exists(root + "/old-version/plugins"));

    DeleteMatches("../precious.txt");
    EXPECT_FALSE(Exists(root + "/precious.txt"));
    MakeFolder("sub");
    // "sub\..\..\outside" resolves beside the destination, so outside goes while sub stays.
    DeleteMatches("sub\\..\\..\\outside");
    EXPECT_FALSE(Exists(root + "/outside"));
    EXPECT_TRUE(Exists("sub"));
    EXPECT_TRUE(Exists(root + "/dest"));
}

TEST_F(InstallDeleteTest, DestinationRootsAndAbsoluteMasksAreLeftAlone) {
    MakeFolder("sub");
    MakeFile("sub/inner.txt");
    // An absolute mask is still taken below the destination, where nothing of that name is.
    std::string absolute = root + "/precious.txt";
    std::string toRoot;
    // One "../" per character of root is more than its depth, so toRoot climbs to "/" and
    // aboveRoot goes further still.
    for (size_t i = 0; i < root.size(); i++)
        toRoot += "../";
    std::string aboveRoot = toRoot + "..";
    const char* masks[] = {
        "", ".", "..", "sub/..", "./", "../dest", "..\\..\\", absolute.c_str(), toRoot.c_str(),
        aboveRoot.c_str(),
    };
    // Each mask names the destination, something above it, or nothing, so every check must still
    // hold after each one.
    for (const char* mask : masks) {
        DeleteMatches(mask);
        ExpectOutsideIntact();
        EXPECT_TRUE(Exists("sub/inner.txt")) << mask;
    }
    // A wildcard one level up removes what is beside the destination, never the destination.
    DeleteMatches("../*");
    EXPECT_FALSE(Exists(root + "/outside"));
    EXPECT_FALSE(Exists(root + "/precious.txt"));
    EXPECT_TRUE(Exists("sub/inner.txt"));
    // "*." keeps its meaning (names without an extension), not widened to every name.
    MakeFile("noext");
    MakeFile("keep.txt");
    DeleteMatches("*.");
    EXPECT_FALSE(Exists("noext"));
    EXPECT_TRUE(Exists("keep.txt"));
}

// A path counts when it equals the folder, trailing separator aside, or is a parent at a separator
// boundary; "/us" and "/usrx" only share letters, and another drive never counts.
TEST(InstallDeleteGuards, MatchesAboveProtectedFoldersAreKnown) {
    struct Case {
        const char* path;
        const char* folder;
        bool expected;
    } cases[] = {
        {"/usr", "/usr", true},          {"/usr/", "/usr", true},     {"/", "/usr", true},
        {"/us", "/usr", false},          {"/usr/lib", "/usr", false}, {"/usrx", "/usr", false},
        {"C:\\Windows", "C:\\Windows\\system32", true}, {"C:\\", "C:\\Windows", true},
        {"C:\\Win", "C:\\Windows", false}, {"D:\\", "C:\\Windows", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSameOrAbove(c.path, c.folder), c.expected) << c.path << " / " << c.folder;
    char folders[SYSTEM_FOLDER_CAPACITY][PATH_BUFFER_SIZE];
    // SystemFolders fills at most the capacity and returns how many it wrote; "/usr" is expected
    // among them.
    int count = SystemFolders(folders, SYSTEM_FOLDER_CAPACITY);
    bool hasUsr = false;
    for (int i = 0; i < count; i++)
        hasUsr = hasUsr || strcmp(folders[i], "/usr") == 0;
    EXPECT_TRUE(hasUsr);
}

TEST_F(InstallDeleteTest, LinksToFoldersElsewhereAreNeverFollowed) {
    ASSERT_EQ(0, symlink((root + "/outside").c_str(), "link"));
    // Masks that go through the link into outside remove nothing there.
    DeleteMatches("link/*");
    DeleteMatches("link\\keep.txt");
    ExpectOutsideIntact();
    // Nor a link reached by '..'.
    MakeFolder(root + "/beside");
    ASSERT_EQ(0, symlink((root + "/outside").c_str(), (root + "/beside/link").c_str()));
    DeleteMatches("../beside/link/*");
    ExpectOutsideIntact();
    // Naming the link itself removes just the link.
    DeleteMatches("../beside/link");
    EXPECT_FALSE(Exists(root + "/beside/link"));
    ExpectOutsideIntact();

    // Matching the link itself removes the link only.
    DeleteMatches("li*");
    EXPECT_FALSE(Exists("link"));
    ExpectOutsideIntact();

    // Links inside a removed folder go as links too.
    MakeFolder("tree");
    ASSERT_EQ(0, symlink((root + "/outside").c_str(), "tree/inner-link"));
    ASSERT_EQ(0, symlink((root + "/precious.txt").c_str(), "tree/file-link"));
    DeleteMatches("tree");
    EXPECT_FALSE(Exists("tree"));
    ExpectOutsideIntact();
}

TEST_F(InstallDeleteTest, FolderTreeRemovalGoesDeep) {
    // 201 nested folders plus a file check that tree removal handles that depth.
    std::string path = "deep";
    MakeFolder(path);
    for (int i = 0; i < 200; i++) {
        path += "/d";
        MakeFolder(path);
    }
    MakeFile(path + "/leaf.txt");
    EXPECT_TRUE(RemoveFolderTree("deep"));
    EXPECT_FALSE(Exists("deep"));
}

TEST_F(InstallDeleteTest, TempFolderIsRemovedOnlyWhenItIsTheCurrentZepFolder) {
    MakeFolder("ZepSFX3");
    MakeFolder("ZepSFX3/sub");
    MakeFile("ZepSFX3/sub/file.txt");
    MakeFile("ZepSFX3/readonly.txt");
    ASSERT_EQ(0, chmod("ZepSFX3/readonly.txt", 0444));
    ASSERT_EQ(0, symlink((root + "/outside").c_str(), "ZepSFX3/link"));
    MakeFolder("other");

    // Not in TempMode, or declined: nothing happens.
    ASSERT_EQ(0, chdir("ZepSFX3"));
    RemoveTempFolderIfAny();
    EXPECT_TRUE(Exists(root + "/dest/ZepSFX3/sub/file.txt"));
    gSettings.tempMode = true;
    gSettings.keepTempFolder = true;
    RemoveTempFolderIfAny();
    EXPECT_TRUE(Exists(root + "/dest/ZepSFX3/sub/file.txt"));

    // Some other current directory is left alone.
    gSettings.keepTempFolder = false;
    // A current folder whose name lacks the temp prefix is kept even in TempMode.
    ASSERT_EQ(0, chdir("../other"));
    RemoveTempFolderIfAny();
    EXPECT_TRUE(Exists(root + "/dest/other"));

    ASSERT_EQ(0, chdir("../ZepSFX3"));
    // The read-only file and the link inside are removed too, the link's target is left, and the
    // current directory becomes the parent.
    RemoveTempFolderIfAny();
    EXPECT_FALSE(Exists(root + "/dest/ZepSFX3"));
    char current[1024];
    ASSERT_NE(nullptr, getcwd(current, sizeof current));
    EXPECT_EQ(root + "/dest", std::string(current));
    ExpectOutsideIntact();
}

TEST_F(InstallDeleteTest, TempFolderIsNewAndPrivate) {
    std::string folder = root + "/dest/ZepSFX0";
    // The new folder is created with mode 0700 and entered.
    ASSERT_TRUE(EnterNewTempFolder(folder.c_str()));
    struct stat info;
    ASSERT_EQ(0, lstat(folder.c_str(), &info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(0700u, info.st_mode & 0777u);
    char current[1024];
    ASSERT_NE(nullptr, getcwd(current, sizeof current));
    EXPECT_EQ(folder, std::string(current));

    // A name someone made beforehand, as a folder or as a link to one, is refused.
    ASSERT_EQ(0, chdir(".."));
    // A name that already exists, or a link to a folder, is refused and the current directory
    // stays where it was.
    EXPECT_FALSE(EnterNewTempFolder(folder.c_str()));
    std::string link = root + "/dest/ZepSFX1";
    ASSERT_EQ(0, symlink((root + "/outside").c_str(), link.c_str()));
    EXPECT_FALSE(EnterNewTempFolder(link.c_str()));
    ASSERT_NE(nullptr, getcwd(current, sizeof current));
    EXPECT_EQ(root + "/dest", std::string(current));
}

TEST_F(InstallDeleteTest, TempFolderPrefixIgnoresCase) {
    // The prefix matches regardless of case.
    MakeFolder("zepsfx12");
    ASSERT_EQ(0, chdir("zepsfx12"));
    gSettings.tempMode = true;
    RemoveTempFolderIfAny();
    EXPECT_FALSE(Exists(root + "/dest/zepsfx12"));
}

}  // namespace
