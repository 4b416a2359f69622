// Tree removal that never enters a link, and the Delete command's folder search: what is
// removed goes, whatever its modes, and what a link points to stays untouched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/remove_tree.h"

namespace {

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

void MakeFile(const std::string& path) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fputs("data", f);
    fclose(f);
}

void MakeFolder(const std::string& path) {
    ASSERT_EQ(0, mkdir(path.c_str(), 0777)) << path;
}

class RemoveTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zep-remove-tree-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // What every link points to: a folder with a file, and a file.
        MakeFolder(root + "/outside");
        MakeFile(root + "/outside/keep.txt");
        MakeFile(root + "/precious.txt");
        MakeFolder(root + "/work");
    }
    void TearDown() override {
        std::string command = "chmod -R u+rwx '" + root + "' 2>/dev/null; rm -rf '" + root + "'";
        EXPECT_EQ(0, system(command.c_str()));
    }
    void ExpectOutsideIntact() {
        EXPECT_TRUE(Exists(root + "/outside/keep.txt"));
        EXPECT_TRUE(Exists(root + "/precious.txt"));
    }
    std::string root;
};

TEST_F(RemoveTreeTest, RemovesTreesAndLinksNeverWhatTheyPointTo) {
    struct Case {
        const char* what;
        std::function<void(const std::string& top)> build;
    };
    const std::string outside = root + "/outside";
    const std::string precious = root + "/precious.txt";
    const Case cases[] = {
        {"a plain file", [](const std::string& top) { MakeFile(top); }},
        {"a read-only file", [](const std::string& top) {
             MakeFile(top);
             chmod(top.c_str(), 0444);
         }},
        {"nested folders with read-only files and folders",
         [](const std::string& top) {
             MakeFolder(top);
             MakeFolder(top + "/a");
             MakeFolder(top + "/a/b");
             MakeFile(top + "/a/b/file.txt");
             chmod((top + "/a/b/file.txt").c_str(), 0400);
             chmod((top + "/a/b").c_str(), 0500);
             MakeFolder(top + "/closed");
             MakeFile(top + "/closed/inside.txt");
             chmod((top + "/closed").c_str(), 0);
         }},
        {"links to a folder and a file outside, inside the tree",
         [&](const std::string& top) {
             MakeFolder(top);
             MakeFolder(top + "/sub");
             ASSERT_EQ(0, symlink(outside.c_str(), (top + "/sub/folder-link").c_str()));
             ASSERT_EQ(0, symlink(precious.c_str(), (top + "/file-link").c_str()));
             ASSERT_EQ(0, symlink("missing", (top + "/dangling").c_str()));
         }},
        {"a link to a folder at the top",
         [&](const std::string& top) { ASSERT_EQ(0, symlink(outside.c_str(), top.c_str())); }},
        {"a link to a file at the top",
         [&](const std::string& top) { ASSERT_EQ(0, symlink(precious.c_str(), top.c_str())); }},
        {"nothing there", [](const std::string&) {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string top = root + "/work/top" + std::to_string(n++);
        c.build(top);
        EXPECT_TRUE(RemoveTreeNoFollow(top.c_str(), nullptr));
        EXPECT_FALSE(Exists(top));
        ExpectOutsideIntact();
    }
    // A trailing separator names the same entry; a relative path starts at the current folder.
    MakeFolder(root + "/work/rel");
    MakeFile(root + "/work/rel/file.txt");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(0, chdir((root + "/work").c_str()));
    EXPECT_TRUE(RemoveTreeNoFollow("rel/", nullptr));
    EXPECT_FALSE(Exists(root + "/work/rel"));
    // A root or a dots-only name is refused rather than taken as what it leads to.
    EXPECT_FALSE(RemoveTreeNoFollow("/", nullptr));
    EXPECT_FALSE(RemoveTreeNoFollow("..", nullptr));
    ASSERT_EQ(0, chdir(previous));
    EXPECT_TRUE(Exists(root + "/work"));
}

TEST_F(RemoveTreeTest, TooDeepATreeFailsClearlyAndKeepsItsDepths) {
    std::string path = root + "/work/deep";
    MakeFolder(path);
    for (int i = 0; i < 300; i++) {
        path += "/d";
        ASSERT_EQ(0, mkdir(path.c_str(), 0777));
    }
    ASSERT_EQ(0, symlink((root + "/outside").c_str(), (path + "/link").c_str()));
    EXPECT_FALSE(RemoveTreeNoFollow((root + "/work/deep").c_str(), nullptr));
    EXPECT_TRUE(Exists(root + "/work/deep"));
    ExpectOutsideIntact();
}

TEST_F(RemoveTreeTest, MatchFolderRefusesALinkOnItsWayAndRemovesFromTheFolderItOpened) {
    std::string work = root + "/work";
    MakeFolder(work + "/real");
    MakeFolder(work + "/real/sub");
    MakeFile(work + "/real/a.txt");
    MakeFile(work + "/real/sub/b.txt");
    ASSERT_EQ(0, symlink((root + "/outside").c_str(), (work + "/real/folder-link").c_str()));
    ASSERT_EQ(0, symlink((root + "/outside").c_str(), (work + "/link").c_str()));
    char linkName[PATH_BUFFER_SIZE];

    // Below the trusted part, a link is refused and named; inside the trusted part it is the
    // user's choice.
    const std::string through = work + "/link/";
    MatchFolder refused;
    EXPECT_EQ(BELOW_LINK, refused.Open(through.c_str(), work.size(), "*", linkName));
    EXPECT_EQ(work + "/link", linkName);
    MatchFolder chosen;
    EXPECT_EQ(BELOW_DONE, chosen.Open(through.c_str(), through.size() - 1, "keep.txt", linkName));

    const std::string folder = work + "/real/";
    MatchFolder search;
    ASSERT_EQ(BELOW_DONE, search.Open(folder.c_str(), work.size(), "*", linkName));
    FoundEntry entry;
    int seen = 0;
    while (search.NextEntry(entry)) {
        std::string name = entry.name;
        if (name == folder + "a.txt.0.tmp")
            continue;  // the listing may or may not show a name made while it runs
        seen++;
        EXPECT_EQ(name.find(folder), 0u) << name;
        // A link to a folder is never a folder to the search.
        EXPECT_EQ(entry.isFolder, name == folder + "sub") << name;
        if (name == folder + "a.txt") {
            EXPECT_TRUE(search.Rename(entry, (folder + "a.txt.0.tmp").c_str()));
            EXPECT_TRUE(search.Exists((folder + "a.txt.0.tmp").c_str(), nullptr));
        } else {
            EXPECT_TRUE(search.Remove(entry)) << name;
        }
        // Names outside the folder opened are never acted on.
        EXPECT_FALSE(search.Exists((root + "/precious.txt").c_str(), nullptr));
    }
    EXPECT_EQ(seen, 3);
    EXPECT_FALSE(Exists(work + "/real/sub"));
    EXPECT_FALSE(Exists(work + "/real/folder-link"));
    EXPECT_TRUE(Exists(work + "/real/a.txt.0.tmp"));
    ExpectOutsideIntact();
}

}  // namespace
