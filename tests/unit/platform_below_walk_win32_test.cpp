// The walk below the destination that the Windows back end runs over its handles, tried here
// against a made-up folder tree: which components are opened, which are made, what a link, a
// file or ".." in the path gives, and what stays the user's in an absolute name or before the
// given start of a Delete search's folder.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/below_walk.h"

namespace {

std::u16string U(const char* text) {
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// A tree of named components; whatever is not listed is missing.
class FakeTree : public ComponentOpener {
public:
    std::map<std::string, ComponentKind> entries;
    std::string becomesLinkWhenMade;  // a link planted right after the walk made this folder
    std::vector<std::string> opened;
    std::vector<std::string> made;

    ComponentKind OpenFolder(const wchar16* pathSoFar) override {
        std::string path = Narrow(pathSoFar);
        opened.push_back(path);
        auto found = entries.find(path);
        return found == entries.end() ? COMPONENT_MISSING : found->second;
    }
    bool MakeFolder(const wchar16* pathSoFar) override {
        std::string path = Narrow(pathSoFar);
        made.push_back(path);
        entries[path] = path == becomesLinkWhenMade ? COMPONENT_LINK : COMPONENT_FOLDER;
        return true;
    }
};

struct WalkCase {
    const char* path;
    bool create;
    BelowResult expected;
    const char* last;     // the last component found, on BELOW_DONE
    const char* link;     // the link named, on BELOW_LINK
    const char* opened;   // components opened, joined by '|'
    const char* made;     // folders made, joined by '|'
};

std::string Join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts)
        joined += (joined.empty() ? "" : "|") + part;
    return joined;
}

TEST(BelowWalk, DecidesEachComponent) {
    const WalkCase cases[] = {
        {"a\\b\\f.txt", true, BELOW_DONE, "f.txt", "", "a|a\\b", ""},
        {"a/b/f.txt", false, BELOW_DONE, "f.txt", "", "a|a/b", ""},
        {"f.txt", true, BELOW_DONE, "f.txt", "", "", ""},
        {"a\\lnk\\f.txt", true, BELOW_LINK, "", "a\\lnk", "a|a\\lnk", ""},
        {"lnk\\deeper\\f.txt", true, BELOW_LINK, "", "lnk", "lnk", ""},
        {"new\\sub\\f.txt", true, BELOW_DONE, "f.txt", "", "new|new|new\\sub|new\\sub", "new|new\\sub"},
        {"new\\f.txt", false, BELOW_FAILED, "", "", "new", ""},
        {"file\\f.txt", true, BELOW_FAILED, "", "", "file", ""},
        {"broken\\f.txt", true, BELOW_FAILED, "", "", "broken", ""},
        {".\\a\\\\b\\f.txt", true, BELOW_DONE, "f.txt", "", ".\\a|.\\a\\\\b", ""},
        {"a\\..\\..\\f.txt", true, BELOW_FAILED, "", "", "a", ""},
        {"..\\f.txt", true, BELOW_FAILED, "", "", "", ""},
        {"a\\..", true, BELOW_FAILED, "", "", "a", ""},
        {"a\\.", true, BELOW_FAILED, "", "", "a", ""},
        {"a\\", true, BELOW_FAILED, "", "", "a", ""},
        // Absolute names are the user's up to their last component, links included.
        {"C:\\lnk\\b\\f.txt", true, BELOW_DONE, "f.txt", "", "", ""},
        {"\\\\server\\share\\lnk\\f.txt", true, BELOW_DONE, "f.txt", "", "", ""},
        {"/lnk/f.txt", true, BELOW_DONE, "f.txt", "", "", ""},
        {"C:f.txt", true, BELOW_DONE, "f.txt", "", "", ""},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.path);
        FakeTree tree;
        tree.entries = {{"a", COMPONENT_FOLDER},       {"a/b", COMPONENT_FOLDER},
                        {"a\\b", COMPONENT_FOLDER},    {".\\a", COMPONENT_FOLDER},
                        {".\\a\\\\b", COMPONENT_FOLDER}, {"a\\lnk", COMPONENT_LINK},
                        {"lnk", COMPONENT_LINK},       {"file", COMPONENT_FILE},
                        {"broken", COMPONENT_FAILED}};
        std::u16string path = U(c.path);
        std::u16string original = path;
        size_t lastStart = 12345;
        wchar16 link[PATH_BUFFER_SIZE];
        BelowResult result = WalkToLastComponent(&path[0], c.create, tree, &lastStart, link);
        EXPECT_EQ(c.expected, result);
        EXPECT_EQ(original, path) << "the path is given back as it came";
        if (result == BELOW_DONE) {
            EXPECT_EQ(c.last, Narrow(path.substr(lastStart)));
        }
        EXPECT_EQ(c.link, Narrow(link));
        EXPECT_EQ(c.opened, Join(tree.opened));
        EXPECT_EQ(c.made, Join(tree.made));
    }
}

TEST(BelowWalk, FolderSwappedForALinkAfterBeingMadeIsRefused) {
    FakeTree tree;
    tree.becomesLinkWhenMade = "new\\sub";
    std::u16string path = U("new\\sub\\f.txt");
    size_t lastStart = 0;
    wchar16 link[PATH_BUFFER_SIZE];
    EXPECT_EQ(BELOW_LINK, WalkToLastComponent(&path[0], true, tree, &lastStart, link));
    EXPECT_EQ("new\\sub", Narrow(link));
    EXPECT_EQ("new|new\\sub", Join(tree.made));
}

// A Delete search walks the folders of an absolute path after the part it shares with the
// destination; the folder's path ends in a separator and nothing after it is judged.
TEST(BelowWalk, SearchFolderIsWalkedAfterTheUsersPart) {
    const struct {
        const char* path;
        size_t start;
        BelowResult expected;
        const char* link;
        const char* opened;
    } cases[] = {
        {"C:\\dest\\", 8, BELOW_DONE, "", ""},
        {"C:\\dest\\a\\b\\", 8, BELOW_DONE, "", "C:\\dest\\a|C:\\dest\\a\\b"},
        // A link the user's part passes through is theirs; one after it is refused by name.
        {"C:\\lnk\\dest\\a\\", 12, BELOW_DONE, "", "C:\\lnk\\dest\\a"},
        {"C:\\dest\\lnk\\a\\", 8, BELOW_LINK, "C:\\dest\\lnk", "C:\\dest\\lnk"},
        {"C:\\dest\\a\\lnk\\", 8, BELOW_LINK, "C:\\dest\\a\\lnk", "C:\\dest\\a|C:\\dest\\a\\lnk"},
        // Beside the destination (after "..") the walk starts at the shared root.
        {"C:\\old\\", 3, BELOW_DONE, "", "C:\\old"},
        {"C:\\dest\\missing\\", 8, BELOW_FAILED, "", "C:\\dest\\missing"},
        {"C:\\dest\\file\\", 8, BELOW_FAILED, "", "C:\\dest\\file"},
        {"C:\\dest\\a\\..\\", 8, BELOW_FAILED, "", "C:\\dest\\a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FakeTree tree;
        tree.entries = {{"C:\\dest\\a", COMPONENT_FOLDER},   {"C:\\dest\\a\\b", COMPONENT_FOLDER},
                        {"C:\\lnk\\dest\\a", COMPONENT_FOLDER}, {"C:\\dest\\lnk", COMPONENT_LINK},
                        {"C:\\dest\\a\\lnk", COMPONENT_LINK},  {"C:\\old", COMPONENT_FOLDER},
                        {"C:\\dest\\file", COMPONENT_FILE}};
        std::u16string path = U(c.path);
        size_t lastStart = 0;
        wchar16 link[PATH_BUFFER_SIZE];
        BelowResult result = WalkFolders(&path[0], c.start, false, tree, &lastStart, link);
        EXPECT_EQ(c.expected, result);
        if (result == BELOW_DONE) {
            EXPECT_EQ(path.size(), lastStart) << "nothing follows the last separator";
        }
        EXPECT_EQ(c.link, Narrow(link));
        EXPECT_EQ(c.opened, Join(tree.opened));
        EXPECT_EQ(U(c.path), path);
    }
}

TEST(BelowWalk, OnlyAbsoluteNamesHaveAUserPart) {
    const struct {
        const char* path;
        size_t length;
    } cases[] = {
        {"a\\b\\c", 0}, {"C:\\x\\y", 5}, {"C:y", 2}, {"\\x\\y", 3}, {"\\\\srv\\share\\z", 12}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.length, UserChosenLength(U(c.path).c_str())) << c.path;
}

}  // namespace
