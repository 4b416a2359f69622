// Stored names and --exclude patterns: reduction of command-line paths, UTF-8 checks and
// conversion, and which stored paths a pattern leaves out.
#include <string>

#include <gtest/gtest.h>

#include "pack/exclude_globs.h"
#include "pack/pack_names.h"

namespace {

// Command-line paths become stored names: separators become backslashes, "." and empty parts are
// dropped, a leading slash or drive is dropped, and ".." removes the part before it. A ".." with
// nothing left to remove is dropped too, so "a/b/../../.." and "." both reduce to an empty name.
TEST(StoredPathTest, ReducesToRelativeParts) {
    const struct {
        const char* path;
        const char* stored;
    } cases[] = {
        {"a.txt", "a.txt"},       {"dir/sub/f", "dir\\sub\\f"}, {"dir\\sub\\", "dir\\sub"},
        {"./a//b/./c", "a\\b\\c"}, {"/abs/x", "abs\\x"},        {"C:\\data\\x", "data\\x"},
        {"a/../b", "b"},          {"../../x", "x"},            {"a/b/../../..", ""},
        {".", ""},                {"/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoredPathOf(c.path), c.stored) << c.path;
}

// Only shortest-form sequences of scalar values count as valid; each bad case breaks a different
// rule.
TEST(Utf8Test, AcceptsOnlyWellFormedText) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"\xC0\xAF", false},          // overlong '/'
        {"\xED\xA0\x80", false},      // encoded surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"ab\xC3", false},            // cut short
        {"\x80", false},              // lone continuation
        {"\xFF", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUtf8(c.bytes.data(), c.bytes.size()), c.valid) << c.bytes;
}

TEST(Utf8Test, ConvertsUtf16IncludingPairsAndLoneSurrogates) {
    // 0xD83D, 0xDE00 is a surrogate pair and becomes one four-byte sequence; the lone 0xD800 is
    // written in its three-byte form, not refused.
    const wchar16 wide[] = {'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xD800, 'z', 0};
    EXPECT_EQ(WideToUtf8(wide), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xA0\x80z");
}

// A pattern without a slash matches the last part of any stored path, so "build" excludes
// src\build. A pattern with a slash, or a leading "/", must match the whole path from the top.
// Here "**" needs at least one part, so cache\x is kept.
TEST(ExcludeTest, MatchesNamesOrWholePaths) {
    ExcludeList list;
    list.Add("*.o");
    list.Add("build");
    list.Add("docs/*.tmp");
    list.Add("/top?");
    list.Add("cache/**/x");
    const struct {
        const char* stored;
        bool excluded;
    } cases[] = {
        {"main.o", true},          {"src\\deep\\main.o", true},  {"main.oo", false},
        {"build", true},           {"src\\build", true},         {"builds", false},
        {"docs\\a.tmp", true},     {"docs\\sub\\a.tmp", false},  {"other\\docs\\a.tmp", false},
        {"top1", true},            {"src\\top1", false},         {"top12", false},
        {"cache\\a\\b\\x", true},  {"cache\\x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list.Excludes(c.stored), c.excluded) << c.stored;
}

// "*" and "?" stop at a separator and "**" crosses separators; "\" in a pattern matches "/" like a
// slash. An empty pattern matches only an empty path.
TEST(ExcludeTest, StarsWithinAndAcrossParts) {
    EXPECT_TRUE(GlobMatch("*a*a*a*", "xaxxaxa"));
    EXPECT_FALSE(GlobMatch("*a*a*a*b", "aaaaaaaaaaaa"));
    EXPECT_TRUE(GlobMatch("a/*/c", "a/b/c"));
    EXPECT_FALSE(GlobMatch("a/*/c", "a/b/b/c"));
    EXPECT_TRUE(GlobMatch("a/**/c", "a/b/b/c"));
    EXPECT_TRUE(GlobMatch("a\\?", "a/b"));
    EXPECT_FALSE(GlobMatch("a?b", "a/b"));
    EXPECT_TRUE(GlobMatch("", ""));
    EXPECT_FALSE(GlobMatch("", "a"));
}

}  // namespace
