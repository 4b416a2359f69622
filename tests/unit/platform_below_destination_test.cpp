// Files made below the destination while the folders of the last path stay open between calls:
// whatever changes between two entries of one folder (a folder swapped for a link, removed and
// made again, another destination) is seen by the next entry, and a link is still refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/below_destination.h"

namespace {

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Makes path below the current folder the way the extraction does; the result of the walk.
BelowResult Create(const std::string& path, std::string* link = nullptr) {
    char linkName[PATH_BUFFER_SIZE];
    intptr_t handle = -1;
    BelowResult result = CreateFileBelow(path.c_str(), nullptr, &handle, linkName);
    if (handle >= 0)
        close((int)handle);
    if (link != nullptr)
        *link = linkName;
    return result;
}

class BelowDestinationTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zep-below-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(0, mkdir((root + "/dest").c_str(), 0777));
        ASSERT_EQ(0, mkdir((root + "/outside").c_str(), 0777));
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        previous = here;
        ASSERT_EQ(0, chdir((root + "/dest").c_str()));
    }
    void TearDown() override {
        EXPECT_EQ(0, chdir(previous.c_str()));
        EXPECT_EQ(0, system(("rm -rf '" + root + "'").c_str()));
    }
    std::string root, previous;
};

TEST_F(BelowDestinationTest, ConsecutiveEntriesSeeChangesMadeBetweenThem) {
    struct Case {
        const char* what;
        std::function<void(const std::string& root)> change;
        BelowResult second;    // of d/sub/b after d/sub/a, with the change between them
        const char* landsAt;   // where b must be, relative to root (null: nowhere)
    } cases[] = {
        {"nothing changed", [](const std::string&) {}, BELOW_DONE, "dest/d/sub/b"},
        {"folder swapped for a link to outside",
         [](const std::string& r) {
             ASSERT_EQ(0, rename((r + "/dest/d/sub").c_str(), (r + "/moved").c_str()));
             ASSERT_EQ(0, symlink((r + "/outside").c_str(), (r + "/dest/d/sub").c_str()));
         },
         BELOW_LINK, nullptr},
        {"folder above swapped for a link to the old folder",
         [](const std::string& r) {
             ASSERT_EQ(0, rename((r + "/dest/d").c_str(), (r + "/outside/d").c_str()));
             ASSERT_EQ(0, symlink((r + "/outside/d").c_str(), (r + "/dest/d").c_str()));
         },
         BELOW_LINK, nullptr},
        {"folder removed and made again",
         [](const std::string& r) {
             ASSERT_EQ(0, system(("rm -rf '" + r + "/dest/d'").c_str()));
             ASSERT_EQ(0, mkdir((r + "/dest/d").c_str(), 0777));
         },
         BELOW_DONE, "dest/d/sub/b"},
        {"another destination",
         [](const std::string& r) {
             ASSERT_EQ(0, mkdir((r + "/dest2").c_str(), 0777));
             ASSERT_EQ(0, chdir((r + "/dest2").c_str()));
         },
         BELOW_DONE, "dest2/d/sub/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, chdir((root + "/dest").c_str()));
        ASSERT_EQ(0, system(("rm -rf '" + root + "/dest/d' '" + root + "/dest2' '" + root +
                             "/moved'; rm -rf '" + root + "/outside'; mkdir '" + root + "/outside'")
                                .c_str()));
        ASSERT_EQ(BELOW_DONE, Create("d/sub/a"));
        ASSERT_TRUE(Exists(root + "/dest/d/sub/a"));
        c.change(root);
        std::string link;
        EXPECT_EQ(c.second, Create("d/sub/b", &link));
        if (c.landsAt != nullptr)
            EXPECT_TRUE(Exists(root + "/" + c.landsAt));
        else
            EXPECT_FALSE(link.empty());
        // Never beside the file made before the change, never through the link.
        EXPECT_FALSE(Exists(root + "/moved/b"));
        EXPECT_FALSE(Exists(root + "/outside/b"));
        EXPECT_FALSE(Exists(root + "/outside/d/sub/b"));
    }
}

TEST_F(BelowDestinationTest, PathsDeeperThanTheHeldFoldersAndSideBranches) {
    std::string deep;
    for (int i = 0; i < 40; i++)
        deep += "l" + std::to_string(i) + "/";
    const char* paths[] = {"x/1", "x/y/2", "x/3", "z/./4", "x//y/5", "6"};
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(BELOW_DONE, Create(deep + "f")) << round;
        for (const char* path : paths)
            ASSERT_EQ(BELOW_DONE, Create(path)) << path;
        ASSERT_EQ(BELOW_DONE, Create(deep + "l40/g")) << round;
    }
    EXPECT_TRUE(Exists(root + "/dest/" + deep + "f"));
    EXPECT_TRUE(Exists(root + "/dest/" + deep + "l40/g"));
    for (const char* expected : {"x/1", "x/y/2", "x/3", "z/4", "x/y/5", "6"})
        EXPECT_TRUE(Exists(root + "/dest/" + expected)) << expected;
    EXPECT_EQ(BELOW_FAILED, Create("x/../escape"));
}

// A file made only where nothing stands, in a folder that exists: anything at the name is
// reported and left as it was, nothing is made on a failure, and a link on the way is refused.
TEST_F(BelowDestinationTest, NewFileOnlyWhereNothingStands) {
    ASSERT_EQ(0, mkdir("d", 0777));
    ASSERT_EQ(0, close(open("d/file", O_CREAT | O_WRONLY, 0644)));
    ASSERT_EQ(0, mkdir("d/folder", 0777));
    ASSERT_EQ(0, symlink((root + "/outside/target").c_str(), "d/dangling"));
    ASSERT_EQ(0, symlink((root + "/outside").c_str(), "linked"));
    struct Case {
        const char* path;
        BelowResult result;
    } cases[] = {
        {"d/new", BELOW_DONE},
        {"d/missing/new", BELOW_FAILED},
        {"d/..", BELOW_FAILED},
        {"d/file", BELOW_EXISTS},
        {"d/folder", BELOW_EXISTS},
        {"d/dangling", BELOW_EXISTS},
        {"linked/new", BELOW_LINK},
    };
    for (const Case& c : cases) {
        char linkName[PATH_BUFFER_SIZE];
        intptr_t handle = -1;
        EXPECT_EQ(c.result, CreateNewFileBelow(c.path, nullptr, &handle, linkName)) << c.path;
        EXPECT_EQ(c.result == BELOW_DONE, handle >= 0) << c.path;
        if (handle >= 0)
            close((int)handle);
    }
    struct stat info;
    ASSERT_EQ(0, lstat("d/dangling", &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_FALSE(Exists(root + "/outside/target"));
    EXPECT_FALSE(Exists(root + "/outside/new"));
    EXPECT_FALSE(Exists(root + "/dest/d/missing"));
}

}  // namespace
