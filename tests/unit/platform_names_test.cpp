// Names and text: the reduction of archived names to safe ones (hostile names above all),
// splitting, repairing, wildcard masks, and the character-set conversions they rest on.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "platform/charset.h"
#include "platform/paths.h"

namespace {

std::string Narrow(const wchar16* text) {
    // Each wide unit is cut to one char, so the result is only meaningful for ASCII text.
    std::string out;
    for (; *text != 0; text++)
        out += (char)*text;
    return out;
}

std::u16string Wide(const char* ascii) {
    // Each byte becomes one wide unit, which is only right for ASCII input.
    std::u16string out;
    for (; *ascii != 0; ascii++)
        out += (char16_t)*ascii;
    return out;
}

// Resolves a relative result the way a file system does, to show it stays inside.
bool StaysInside(const std::string& path) {
    // An empty path stays inside. A path starting with a separator, or with a colon as its second
    // character, is absolute and fails at once. Otherwise each named component adds one level and
    // each ".." removes one, while empty and "." components are skipped. Depth below zero at any
    // point fails: "a/../../x" goes 1, 0, -1.
    int depth = 0;
    size_t start = 0;
    if (path.empty())
        return true;
    if (path[0] == '\\' || path[0] == '/' || (path.size() > 1 && path[1] == ':'))
        return false;
    // The loop runs while start <= size so the component after the last separator is also counted.
    // Setting start to size + 1 ends it.
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..")
            depth--;
        else if (!part.empty() && part != ".")
            depth++;
        if (depth < 0)
            return false;
        start = end + 1;
    }
    return true;
}

class NamesTest : public ::testing::Test {
protected:
    void SetUp() override { InitLeadByteTable(); }
};

// The narrow and wide results differ only for "C:\\\\srv\\share\\x": the narrow form keeps
// srv\\share\\x while the wide form reduces it to x. Whole ".." and "..." components are removed,
// but names that merely begin with dots, such as "..a", are kept.
TEST_F(NamesTest, StripUnsafePrefixReducesHostileNames) {
    struct Case {
        const char* name;
        const char* narrow;
        const char* wide;
    };
    const Case cases[] = {
        // The hostile conformance archives.
        {"..\\..\\zep-canary.txt", "zep-canary.txt", "zep-canary.txt"},
        {"C:\\zep-canary.txt", "zep-canary.txt", "zep-canary.txt"},
        {"\\\\srv\\share\\zep-canary.txt", "zep-canary.txt", "zep-canary.txt"},
        {"a/../../zep-canary.txt", "zep-canary.txt", "zep-canary.txt"},
        {"x\\..//y\\zep-canary.txt", "y\\zep-canary.txt", "y\\zep-canary.txt"},
        {"mix/dir\\sub/file.txt", "mix/dir\\sub/file.txt", "mix/dir\\sub/file.txt"},
        // Further shapes.
        {"C:\\dir\\file", "dir\\file", "dir\\file"},
        {"\\\\srv\\share\\x\\y", "x\\y", "x\\y"},
        {"..\\..\\etc", "etc", "etc"},
        {".\\a", "a", "a"},
        {"a\\..\\b", "b", "b"},
        {"a\\..\\b\\..\\c", "c", "c"},
        {"..", "", ""},
        {"a\\..\\..", "", ""},
        {"/etc/passwd", "etc/passwd", "etc/passwd"},
        {"//srv/share/x", "srv/share/x", "srv/share/x"},
        {"C:C:\\x", "x", "x"},
        {"C:..\\x", "x", "x"},
        {"a\\..\\C:\\..\\x", "x", "x"},
        {"C:\\\\srv\\share\\x", "srv\\share\\x", "x"},
        {"\\\\srv", "srv", "srv"},
        {"...\\x", "x", "x"},
        {"..a\\b", "..a\\b", "..a\\b"},
        {"dir\\..name", "dir\\..name", "dir\\..name"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.narrow, StripUnsafePrefix(c.name)) << c.name;
        std::u16string wide = Wide(c.name);
        EXPECT_EQ(c.wide, Narrow(StripUnsafePrefix(wide.c_str()))) << c.name;
        // Each narrow result is also resolved by StaysInside to confirm it cannot climb out of the
        // destination.
        EXPECT_TRUE(StaysInside(StripUnsafePrefix(c.name))) << c.name;
    }
}

TEST_F(NamesTest, StripUnsafePrefixCopiesIntoOwnBufferAndCuts) {
    char buffer[PATH_BUFFER_SIZE] = "..\\..\\dir\\f.txt";
    // Source and destination may be the same buffer.
    EXPECT_STREQ("dir\\f.txt", StripUnsafePrefix(buffer, buffer));
    EXPECT_STREQ("dir\\f.txt", buffer);

    std::string longName = "C:\\" + std::string(2000, 'a');
    char out[PATH_BUFFER_SIZE];
    // The 2000-character name is cut to PATH_BUFFER_SIZE - 1 characters and terminated.
    StripUnsafePrefix(longName.c_str(), out);
    EXPECT_EQ((size_t)PATH_BUFFER_SIZE - 1, strlen(out));

    wchar16 wide[PATH_BUFFER_SIZE];
    std::u16string w = u"\\\\s\\h\\x";
    // In the wide form the server and share parts are dropped, leaving x.
    StripUnsafePrefix(w.c_str(), wide);
    EXPECT_EQ("x", Narrow(wide));
}

// Every name made of separators, dots, drive prefixes and short components reduces to a path
// that stays inside the destination, in both forms.
TEST_F(NamesTest, StripUnsafePrefixNeverLeavesTheDestination) {
    const char* pieces[] = {"..", ".", "\\", "/", "C:", "a", "\\\\", "..\\", "../", "b:"};
    const int n = sizeof(pieces) / sizeof(pieces[0]);
    // With 10 pieces there are 10^4 = 10000 names, one for every four-piece combination. The index
    // is read as four base-10 digits, lowest first. For example, i = 23 picks pieces 3, 2, 0 and
    // 0, giving "/\\....".
    for (int i = 0; i < n * n * n * n; i++) {
        std::string name;
        for (int k = 0, v = i; k < 4; k++, v /= n)
            name += pieces[v % n];
        std::string narrow = StripUnsafePrefix(name.c_str());
        EXPECT_TRUE(StaysInside(narrow)) << name << " -> " << narrow;
        std::u16string wide = Wide(name.c_str());
        std::string wideResult = Narrow(StripUnsafePrefix(wide.c_str()));
        EXPECT_TRUE(StaysInside(wideResult)) << name << " -> " << wideResult;
    }
}

// A colon is accepted only as the second character, as in "C:x" and "a:b". A space before a
// separator, wildcard or reserved characters, a tab and an empty name are refused. RepairName
// replaces each offending character with '_', so "ab:c" becomes "ab_c". An empty name stays empty.
TEST_F(NamesTest, AcceptableNamesAndRepair) {
    struct Case {
        const char* name;
        bool acceptable;
        const char* repaired;
    };
    const Case cases[] = {
        {"C:x", true, "C:x"},
        {"a:b", true, "a:b"},
        {"ab:c", false, "ab_c"},
        {"a \\b", false, "a_\\b"},
        {"a /b", false, "a_/b"},
        {"", false, ""},
        {"a?b*c<d>e|f\"g", false, "a_b_c_d_e_f_g"},
        {"tab\there", false, "tab_here"},
        {"dir\\file name.txt", true, "dir\\file name.txt"},
        {"\xC3\xA9:x", true, "\xC3\xA9:x"},  // UTF-8: the colon is the second character
        {"\xC3\xA9x:", false, "\xC3\xA9x_"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        strcpy(buffer, c.name);
        EXPECT_EQ(c.acceptable, IsAcceptableName(c.name)) << c.name;
        RepairName(buffer);
        EXPECT_STREQ(c.repaired, buffer) << c.name;
    }
}

TEST_F(NamesTest, SplittingPaths) {
    // NamePart returns what follows the last '/', '\\' or drive colon.
    EXPECT_STREQ("file", NamePart("C:file"));
    EXPECT_STREQ("f.txt", NamePart("dir/sub\\f.txt"));
    EXPECT_STREQ("", NamePart(""));
    EXPECT_EQ("f", Narrow(NamePart(u"C:f")));
    EXPECT_EQ("g", Narrow(NamePart(u"a\\b/g")));
    // The dot in the folder part is ignored, so the name has no extension and nullptr is returned.
    EXPECT_EQ(nullptr, FindExtension("dir.old\\name"));
    // With several dots only the last extension is returned.
    EXPECT_STREQ(".gz", FindExtension("a.tar.gz"));
    // The extension is compared without regard to case. A name without a dot has no extension, so
    // "exe" does not match.
    EXPECT_TRUE(ExtensionEquals("setup.EXE", "exe"));
    EXPECT_FALSE(ExtensionEquals("exe", "exe"));

    struct Trim {
        const char* path;
        const char* folder;
    };
    // Root forms keep their separator ("C:\\", "\\"), while other folders lose it. A bare name
    // trims to "".
    const Trim trims[] = {{"C:\\x", "C:\\"}, {"C:\\dir\\x", "C:\\dir"}, {"\\x", "\\"},
                          {"a\\b", "a"},     {"x", ""},                {"/tmp/x", "/tmp"}};
    for (const Trim& t : trims) {
        char buffer[64];
        strcpy(buffer, t.path);
        TrimToFolder(buffer);
        EXPECT_STREQ(t.folder, buffer) << t.path;
    }
    char folder[8];
    // The 8-byte buffer holds 7 characters plus the terminator, which is exactly "dir\\sub".
    CopyFolderPart("dir\\sub\\name", folder, sizeof(folder));
    EXPECT_STREQ("dir\\sub", folder);  // cut at size - 1

    char root[PATH_BUFFER_SIZE];
    // A drive root keeps its separator. A UNC root keeps the server and share, with a trailing
    // separator only when the input had one. A relative path has no root.
    RootOfPath("d:\\x\\y", root);
    EXPECT_STREQ("d:\\", root);
    RootOfPath("\\\\srv\\share\\x", root);
    EXPECT_STREQ("\\\\srv\\share\\", root);
    RootOfPath("\\\\srv\\share", root);
    EXPECT_STREQ("\\\\srv\\share", root);
    RootOfPath("rel\\x", root);
    EXPECT_STREQ("", root);
}

TEST_F(NamesTest, SeparatorsAndVersionSuffix) {
    char source[] = "a/b/c";
    char small[4];
    // The 4-byte destination cannot hold five characters plus a terminator, so the result is "".
    EXPECT_STREQ("", ForwardToBackSlashes(source, small, sizeof(small)));
    // With no destination, the converted text is still returned.
    EXPECT_STREQ("a\\b\\c", ForwardToBackSlashes(source, nullptr, 0));

    char name[] = "file.txt;12";
    wchar16 wide[] = u"file.txt;7";
    // The returned number is the narrow name's suffix (12, not the wide 7), and both names are cut
    // at the ';'.
    EXPECT_EQ(12, SplitVersionSuffix(name, wide, true));
    EXPECT_STREQ("file.txt", name);
    EXPECT_EQ("file.txt", Narrow(wide));
    char plain[] = "plain";
    wchar16 wide2[] = u"plain;3";
    // With false, the wide name keeps its suffix. When the narrow name has none, the number comes
    // from the wide name.
    EXPECT_EQ(3, SplitVersionSuffix(plain, wide2, false));
    EXPECT_EQ("plain;3", Narrow(wide2));
}

TEST_F(NamesTest, WildcardMatch) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    };
    // "*." matches only names without an extension, and "name.*" also matches a bare "name". '?'
    // needs exactly one character, which may be a whole multibyte character. Matching ignores case
    // and anchors at the end, so "*.txt" fails on "a.txt.bak".
    const Case cases[] = {
        {"*.*", "readme", true},      {"*.*", "a.b.c", true},      {"*.", "readme", true},
        {"*.", "a.txt", false},       {"*.txt", "a.b.txt", true},  {"*.txt", "A.TXT", true},
        {"*.txt", "a.txt.bak", false}, {"a?c", "ac", false},       {"a?c", "abc", true},
        {"a**", "a", false},          {"*", "", true},             {"name.*", "name", true},
        {"name.", "name", true},      {"*.t?t", "a.b.txt", true},  {"a*b", "ab", true},
        {"a*b", "axxbxxb", true},     {"a*b", "axxbxxc", false},   {"?", "\xC3\xA9", true},
        {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},                  {"*.txt", "readme", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.match, WildcardMatch(c.mask, c.name)) << c.mask << " ~ " << c.name;
}

TEST_F(NamesTest, MaskMatches) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    };
    // A mask without a folder part or wildcard also matches everything under a folder of that name
    // ("docs" matches "docs\\a" but not "docsx\\a"). "docs\\*.txt" reaches into subfolders, while
    // "docs\\a.txt" needs the exact path. '/' in a mask acts like '\\'. The only temporary-name
    // case shows "*" refusing "dir\\__ZEP_tmp1".
    const Case cases[] = {
        {"*", "x\\y.txt", true},
        {"docs", "docs\\a", true},
        {"docs", "docs", true},
        {"docs", "docsx\\a", false},
        {"DOCS", "docs\\a", true},
        {"*", "dir\\__ZEP_tmp1", false},
        {"d?cs\\*", "docs\\a\\b", true},
        {"docs\\*.txt", "docs\\old\\a.txt", true},
        {"docs\\*.txt", "other\\a.txt", false},
        {"docs\\a.txt", "docs\\a.txt", true},
        {"docs\\a.txt", "docs\\sub\\a.txt", false},
        {"docs/*.txt", "docs\\a.txt", true},
        {"a.txt", "dir\\a.txt", false},
        {"*.txt", "dir\\a.txt", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.match, MaskMatches(c.mask, c.name)) << c.mask << " ~ " << c.name;
}

TEST_F(NamesTest, Utf8ToWide) {
    wchar16 out[8];
    Utf8ToWide("\xE2\x82\xAC", out, 8);
    EXPECT_EQ(u"\u20AC", std::u16string(out));
    // A four-byte sequence becomes a surrogate pair of two wide units.
    Utf8ToWide("\xF0\x9F\x98\x80", out, 8);
    EXPECT_EQ(std::u16string(u"\xD83D\xDE00"), std::u16string(out));
    // A sequence cut short by the end of the input is dropped.
    Utf8ToWide("ab\xC3", out, 8);
    EXPECT_EQ(u"ab", std::u16string(out));
    // The limit counts the terminator: 3 units hold "ab" plus 0. A pair plus its terminator needs
    // 3, so a limit of 2 gives "".
    Utf8ToWide("abcd", out, 3);
    EXPECT_EQ(u"ab", std::u16string(out));
    Utf8ToWide("\xF0\x9F\x98\x80", out, 2);
    EXPECT_EQ(u"", std::u16string(out));
    // An invalid byte ends the conversion, keeping what came before it.
    Utf8ToWide("a\x80z", out, 8);
    EXPECT_EQ(u"a", std::u16string(out));
    Utf8ToWide("\xF8\x80", out, 8);
    EXPECT_EQ(u"", std::u16string(out));
}

TEST_F(NamesTest, AnsiIsUtf8AndRoundTrips) {
    const char* text = "d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80";
    wchar16 wide[32];
    char back[32];
    ASSERT_TRUE(AnsiToWide(text, wide, 32));
    ASSERT_TRUE(WideToAnsi(wide, back, sizeof(back)));
    EXPECT_STREQ(text, back);
    // Into 8 bytes the conversion keeps only whole characters, terminates the text and returns
    // false.
    EXPECT_FALSE(WideToAnsi(wide, back, 8));  // does not fit: whole characters, terminated
    EXPECT_STREQ("d\xC3\xA9j\xC3\xA0 ", back);
    // An unpaired surrogate still converts (to U+FFFD).
    const wchar16 lone[] = {u'a', 0xD800, u'b', 0};
    ASSERT_TRUE(WideToUtf8(lone, back, sizeof(back)));
    EXPECT_STREQ("a\xEF\xBF\xBD" "b", back);
}

TEST_F(NamesTest, OemIsCodePage437) {
    char buffer[PATH_BUFFER_SIZE] = "\x80\x81 \xE1\xF8 x";  // Ç ü space ß ° space x
    // The conversion works in place and round-trips back to the same bytes.
    OemToAnsi(buffer, buffer);
    EXPECT_STREQ("\xC3\x87\xC3\xBC \xC3\x9F\xC2\xB0 x", buffer);
    AnsiToOem(buffer, buffer);
    EXPECT_STREQ("\x80\x81 \xE1\xF8 x", buffer);
    char small[4];
    // The first character needs 2 bytes, so the second (2 more) plus the terminator would need 5
    // bytes, more than 4.
    OemToAnsi("\x80\x81", small, sizeof(small));  // the second character does not fit
    EXPECT_STREQ("\xC3\x87", small);
    EXPECT_STREQ("\xE2\x95\x94", OemToAnsiShared("\xC9"));
    char unknown[8];
    AnsiToOem("\xE4\xB8\xAD", unknown, sizeof(unknown));  // not in code page 437
    // A character that code page 437 cannot hold becomes '?'.
    EXPECT_STREQ("?", unknown);
}

TEST_F(NamesTest, SteppingAndSmallHelpers) {
    const char text[] = "a\xC3\xA9\xE2\x82\xAC\xC3";
    const char* p = text;
    // NextChar moves one whole character at a time: 1, then 2, then 3 bytes.
    p = NextChar(p);
    EXPECT_EQ(text + 1, p);
    p = NextChar(p);
    EXPECT_EQ(text + 3, p);
    p = NextChar(p);
    EXPECT_EQ(text + 6, p);
    // A lead byte with nothing after it advances one byte, and at the terminator NextChar stays
    // put.
    p = NextChar(p);  // a lone lead byte before the terminator
    EXPECT_EQ(text + 7, p);
    EXPECT_EQ(p, NextChar(p));
    // A byte that only occurs inside a multibyte character is not found.
    EXPECT_EQ(nullptr, FindCharMB("\xE2\x82\xAC", 0x82));

    EXPECT_EQ('I', UpperChar('i'));
    EXPECT_EQ('1', UpperChar('1'));
    EXPECT_TRUE(IsPlainAscii(""));
    EXPECT_FALSE(IsPlainAscii("a\tb"));
    EXPECT_FALSE(IsPlainAscii(u"\u00e9"));

    uint8_t bytes[8];
    memset(bytes, 0xEE, sizeof(bytes));
    // Each wide unit is written as 2 little-endian bytes. A limit of 4 covers 'A' and its
    // terminator, so the last four bytes keep 0xEE.
    WideToBytesLE(u"A", bytes, 4);
    const uint8_t expected[8] = {0x41, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(0, memcmp(expected, bytes, 8));
    wchar16 back[4];
    BytesLEToWide(expected, back, 4);
    EXPECT_EQ(u"A", std::u16string(back));

    EXPECT_EQ(0, CompareNoCase("ReadMe.TXT", "readme.txt"));
    EXPECT_LT(CompareNoCase("a", "b"), 0);
    EXPECT_EQ(0, CompareNoCaseN("abcX", "ABCy", 3));
    // The value stops at the first non-digit, so "42x" gives 42.
    EXPECT_EQ(42u, WideDecimalValue(u"42x"));
}

}  // namespace
