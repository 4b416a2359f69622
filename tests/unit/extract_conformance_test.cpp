// The conformance fixtures run through the extraction driver in-process: each archive is
// extracted into a fresh folder with a front end that answers every question "no", then the
// exit code, files (size, SHA-256, time), folders, absent paths and messages are checked, and
// that nothing else appeared.
#include <gtest/gtest.h>

#include <ctype.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "extract/extraction.h"
#include "run/error_reporter.h"
#include "run/front_end.h"
#include "run/run_state.h"


namespace {

// Fixture groups run here (multi-volume sets join once the volume switch is in).
const char* const GROUPS[] = {"headers", "hostile", "lz", "filters", "ppm", "crypt"};

// Fixtures live in a "conformance" folder that sits beside the folder named by ZEP_TEST_DATA,
// which is joined as a string at compile time.
std::string ConformanceRoot() {
    return std::string(ZEP_TEST_DATA) + "/../conformance";
}

// ---- a small JSON reader, enough for the manifests

struct Json {
    // Which of the value fields below is meaningful depends on kind. Numbers are held only as
    // whole integers; the manifests use them for sizes, exit codes and nanosecond times.
    enum Kind { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
    bool boolean = false;
    long long number = 0;
    std::string text;
    std::vector<Json> items;
    // Object members keep their file order, and a repeated key is stored twice.
    std::vector<std::pair<std::string, Json>> members;

    // A linear scan that returns the first member with this key, so an earlier duplicate hides
    // later ones. It gives nullptr when the key is absent.
    const Json* Find(const std::string& key) const {
        for (const auto& m : members)
            if (m.first == key)
                return &m.second;
        return nullptr;
    }
};

// A recursive-descent reader over a borrowed string, with pos as the only cursor. The text must
// outlive the parser, as the temporary in the test body does.
class JsonParser {
public:
    explicit JsonParser(const std::string& s) : s(s) {}
    // Succeeds only when exactly one value is read and nothing but whitespace follows. For
    // example, "{} x" fails because pos stops at 'x'.
    bool Parse(Json& out) {
        bool ok = Value(out);
        Space();
        return ok && pos == s.size();
    }

private:
    void Space() {
        while (pos < s.size() && strchr(" \t\r\n", s[pos]) != nullptr)
            pos++;
    }
    // Advances only on a match, so Value can try "true", "false" and "null" in turn at the same
    // position.
    bool Literal(const char* word) {
        size_t n = strlen(word);
        if (s.compare(pos, n, word) != 0)
            return false;
        pos += n;
        return true;
    }
    // Encodes one code point as one to four UTF-8 bytes. For example, U+00E9 gives 0xC0|3 = 0xC3,
    // then 0x80|0x29 = 0xA9.
    static void AppendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += (char)cp;
        } else if (cp < 0x800) {
            out += (char)(0xC0 | (cp >> 6));
            out += (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += (char)(0xE0 | (cp >> 12));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        } else {
            out += (char)(0xF0 | (cp >> 18));
            out += (char)(0x80 | ((cp >> 12) & 0x3F));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        }
    }
    // Takes exactly four characters as hexadecimal. It fails only when fewer than four remain.
    bool Hex4(unsigned& value) {
        if (pos + 4 > s.size())
            return false;
        value = (unsigned)strtoul(s.substr(pos, 4).c_str(), nullptr, 16);
        pos += 4;
        return true;
    }
    // Expects pos on the opening quote and appends decoded characters to out. The final pos++ both
    // checks that a closing quote was reached and steps past it.
    bool String(std::string& out) {
        if (s[pos++] != '"')
            return false;
        while (pos < s.size() && s[pos] != '"') {
            char c = s[pos++];
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = s[pos++];
            if (e == 'u') {
                unsigned cp = 0, low = 0;
                if (!Hex4(cp))
                    return false;
                if (cp >= 0xD800 && cp < 0xDC00 && Literal("\\u") && Hex4(low))
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                AppendUtf8(out, cp);
            } else {
                // The two strings run in parallel: the index of e in from picks its replacement in
                // to. For example, 'n' sits at index 5 and maps to '\n'.
                const char* from = "\"\\/bfnrt";
                const char* to = "\"\\/\b\f\n\r\t";
                const char* at = strchr(from, e);
                if (at == nullptr)
                    return false;
                out += to[at - from];
            }
        }
        return pos++ < s.size();
    }
    // Dispatches on the first non-space character. Anything that is not an object, array, string
    // or literal is read as a base-10 integer.
    bool Value(Json& out) {
        Space();
        if (pos >= s.size())
            return false;
        char c = s[pos];
        if (c == '{') {
            out.kind = Json::OBJECT;
            pos++;
            Space();
            if (s[pos] == '}')
                return ++pos, true;
            // Each member is a string key, a colon and a value. A comma continues the loop, and
            // any character other than '}' after a member fails the whole parse.
            for (;;) {
                Space();
                std::pair<std::string, Json> member;
                if (!String(member.first))
                    return false;
                Space();
                if (s[pos++] != ':' || !Value(member.second))
                    return false;
                out.members.push_back(member);
                Space();
                if (s[pos] == ',') {
                    pos++;
                    continue;
                }
                return s[pos++] == '}';
            }
        }
        if (c == '[') {
            out.kind = Json::ARRAY;
            pos++;
            Space();
            if (s[pos] == ']')
                return ++pos, true;
            for (;;) {
                Json item;
                if (!Value(item))
                    return false;
                out.items.push_back(item);
                Space();
                if (s[pos] == ',') {
                    pos++;
                    continue;
                }
                return s[pos++] == ']';
            }
        }
        if (c == '"') {
            out.kind = Json::STRING;
            return String(out.text);
        }
        if (Literal("true")) {
            out.kind = Json::BOOL;
            out.boolean = true;
            return true;
        }
        if (Literal("false")) {
            out.kind = Json::BOOL;
            return true;
        }
        // null keeps the default NUL kind of a freshly made node.
        if (Literal("null"))
            return true;
        // Only integers are read. "1.5" stops at the '.', so the enclosing array, object or
        // top-level check then fails.
        out.kind = Json::NUMBER;
        char* end = nullptr;
        out.number = strtoll(s.c_str() + pos, &end, 10);
        size_t used = (size_t)(end - (s.c_str() + pos));
        pos += used;
        return used > 0;
    }

    const std::string& s;
    size_t pos = 0;
};

// ---- SHA-256 of a file's bytes

std::string Sha256Hex(const std::string& data) {
    // These are the standard SHA-256 round constants, and h below holds the standard initial hash
    // values.
    static const uint32_t K[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // Padding appends 0x80, then zeros until the length is 56 mod 64, then the bit length as 8
    // big-endian bytes. Empty input gives one 64-byte block; 55 bytes still fit one block; 56
    // bytes need two, padded to 120 plus 8 = 128.
    std::string m = data;
    uint64_t bits = (uint64_t)data.size() * 8;
    m += (char)0x80;
    while (m.size() % 64 != 56)
        m += (char)0;
    for (int i = 7; i >= 0; i--)
        m += (char)(bits >> (i * 8));
    auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    // Each block is read as 16 big-endian words, expanded to 64, then run through 64 rounds. The
    // eighth working variable is named k because h already names the state array.
    for (size_t block = 0; block < m.size(); block += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; i++)
            w[i] = (uint32_t)(uint8_t)m[block + i * 4] << 24 | (uint32_t)(uint8_t)m[block + i * 4 + 1] << 16 |
                   (uint32_t)(uint8_t)m[block + i * 4 + 2] << 8 | (uint32_t)(uint8_t)m[block + i * 4 + 3];
        for (int i = 16; i < 64; i++) {
            uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
        for (int i = 0; i < 64; i++) {
            uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
            uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            k = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += k;
    }
    // Each snprintf of size 9 writes 8 digits plus a NUL, and the next word overwrites that NUL.
    // 64 digits plus the final NUL fill the 65 bytes.
    char hex[65];
    for (int i = 0; i < 8; i++)
        snprintf(hex + i * 8, 9, "%08x", h[i]);
    return hex;
}

// Returns false only when the file cannot be opened. An empty file gives true with empty data.
bool ReadWholeFile(const std::string& path, std::string& data) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    char buffer[65536];
    size_t n;
    data.clear();
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        data.append(buffer, n);
    fclose(f);
    return true;
}

// Every file and folder under root, as relative paths with '/'.
void ListTree(const std::string& root, const std::string& prefix, std::set<std::string>& files,
              std::set<std::string>& dirs) {
    // prefix is the path walked so far, empty at the top. lstat keeps symbolic links as plain
    // entries, so a link to a folder outside root is listed but never walked.
    DIR* dir = opendir((root + "/" + prefix).c_str());
    if (dir == nullptr)
        return;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string rel = prefix.empty() ? name : prefix + "/" + name;
        struct stat st;
        if (lstat((root + "/" + rel).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            dirs.insert(rel);
            ListTree(root, rel, files, dirs);
        } else {
            files.insert(rel);
        }
    }
    closedir(dir);
}

// Files go first, then folders in reverse sorted order, so "a/b" is removed before "a". Failures
// are ignored, which lets SetUp call this on a sandbox that does not exist yet.
void RemoveTree(const std::string& path) {
    std::set<std::string> files, dirs;
    ListTree(path, "", files, dirs);
    for (const auto& f : files)
        unlink((path + "/" + f).c_str());
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it)
        rmdir((path + "/" + *it).c_str());
    rmdir(path.c_str());
}

// A run without a user: every question is answered "no", every line is kept.
class UnattendedFrontEnd : public FrontEnd {
public:
    // Errors and other lines share one newline-separated log. Expected messages are searched in it
    // as substrings, and it is attached to failures.
    void LogLine(bool, const char* text) override { log += text, log += '\n'; }
    void ShowProgress(int) override {}
    void PumpOneMessage() override {}
    // Every question is refused: no password, no next volume, 'N' to replacing, and no write
    // retry.
    bool AskPassword(int, const char*, char*, int) override { return false; }
    bool AskNextVolume(char*, int) override { return false; }
    char AskReplace(char*, int, uint32_t, uint32_t) override { return 'N'; }
    bool ConfirmWriteRetry(const char*) override { return false; }
    void ShowMessage(const char*, const char*) override {}
    void FinishFatal() override {}
    std::string log;
};

// folder names the fixture as "group/name"; path is the folder that holds manifest.json and the
// archive.
struct Fixture {
    std::string folder;  // group/name
    std::string path;
};

// Google Test prints parameters through this, so failure messages show the short fixture name and
// not the full path.
void PrintTo(const Fixture& fixture, std::ostream* out) {
    *out << fixture.folder;
}

// Groups follow the order of GROUPS, and names within a group come out sorted because they pass
// through a std::set. Dot entries are skipped, and a missing group folder adds nothing.
std::vector<Fixture> FindFixtures() {
    std::vector<Fixture> found;
    for (const char* group : GROUPS) {
        std::string groupPath = ConformanceRoot() + "/" + group;
        DIR* dir = opendir(groupPath.c_str());
        if (dir == nullptr)
            continue;
        std::set<std::string> names;
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                names.insert(e->d_name);
        closedir(dir);
        for (const auto& name : names)
            found.push_back({std::string(group) + "/" + name, groupPath + "/" + name});
    }
    return found;
}

class ConformanceTest : public ::testing::TestWithParam<Fixture> {
protected:
    // tzset applies the new TZ at once, so local-time conversions during extraction match the
    // manifest times.
    static void SetUpTestSuite() {
        // The manifests give times as read in UTC.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // gRun and the front end are process-wide, so both are reset before each fixture. The sandbox
    // name joins the pid and the fixture tag with '/' turned into '_', e.g. "lz/x" becomes
    // "zep_conf_<pid>_lz_x", keeping it one folder deep. Leftovers are removed before mkdir must
    // succeed.
    void SetUp() override {
        ResetRunState();
        SetFrontEnd(&frontEnd);
        char cwd[4096];
        ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
        startFolder = cwd;
        std::string tag = GetParam().folder;
        for (char& c : tag)
            if (c == '/')
                c = '_';
        sandbox = testing::TempDir() + "zep_conf_" + std::to_string(getpid()) + "_" + tag;
        RemoveTree(sandbox);
        ASSERT_EQ(0, mkdir(sandbox.c_str(), 0755));
        destination = sandbox + "/dest";
        ASSERT_EQ(0, mkdir(destination.c_str(), 0755));
    }
    // The front-end pointer is cleared before frontEnd is destroyed. The chdir back comes before
    // RemoveTree, because an assertion can end the body while the working folder is still inside
    // the destination.
    void TearDown() override {
        SetFrontEnd(nullptr);
        EXPECT_EQ(0, chdir(startFolder.c_str()));
        RemoveTree(sandbox);
    }

    UnattendedFrontEnd frontEnd;
    std::string startFolder, sandbox, destination;
};

TEST_P(ConformanceTest, ExtractsAsTheManifestSays) {
    std::string text;
    ASSERT_TRUE(ReadWholeFile(GetParam().path + "/manifest.json", text));
    Json manifest;
    ASSERT_TRUE(JsonParser(text).Parse(manifest)) << "manifest does not parse";
    std::string archive = GetParam().path + "/" + manifest.Find("archive")->text;
    const Json* password = manifest.Find("password");
    // The password is used only when the manifest gives a string; snprintf cuts it to the buffer
    // size.
    if (password != nullptr && password->kind == Json::STRING)
        snprintf(gRun.passwordArg, sizeof gRun.passwordArg, "%s", password->text.c_str());

    // Extraction writes relative to the working folder, so the run happens from inside the
    // destination.
    ASSERT_EQ(0, chdir(destination.c_str()));
    RunExtraction(archive.c_str());
    // A run that was cancelled without setting any exit code is given the break code here.
    if (gRun.exitCode == 0 && gRun.cancelState != CANCEL_NONE)
        RaiseExitCode(EXITCODE_BREAK);
    ASSERT_EQ(0, chdir(startFolder.c_str()));

    // The whole log is attached to every failure that follows in this test.
    SCOPED_TRACE("log:\n" + frontEnd.log);
    EXPECT_EQ(manifest.Find("exit")->number, gRun.exitCode);

    std::set<std::string> files, dirs;
    ListTree(destination, "", files, dirs);
    std::set<std::string> expectedFiles, expectedDirs;
    // Each key is a relative path using '/', with size, sha256 and an optional mtime_ns. A missing
    // file is still added to expectedFiles, so the set comparison below fails as well.
    for (const auto& member : manifest.Find("files")->members) {
        const std::string& rel = member.first;
        expectedFiles.insert(rel);
        std::string data;
        if (!ReadWholeFile(destination + "/" + rel, data)) {
            ADD_FAILURE() << "missing file " << rel;
            continue;
        }
        EXPECT_EQ(member.second.Find("size")->number, (long long)data.size()) << rel;
        EXPECT_EQ(member.second.Find("sha256")->text, Sha256Hex(data)) << rel;
        if (const Json* mtime = member.second.Find("mtime_ns")) {
            struct stat st;
            ASSERT_EQ(0, stat((destination + "/" + rel).c_str(), &st));
            // The modification time is joined into nanoseconds to compare with mtime_ns; the times
            // were fixed to UTC in SetUpTestSuite.
            long long ns = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
            EXPECT_EQ(mtime->number, ns) << rel;
        }
    }
    for (const auto& item : manifest.Find("dirs")->items)
        expectedDirs.insert(item.text);
    // The exact set comparisons also fail on any extra file or folder the run created.
    EXPECT_EQ(expectedFiles, files);
    EXPECT_EQ(expectedDirs, dirs);
    // Each listed path must not exist after the run; access returns nonzero when it is missing.
    for (const auto& item : manifest.Find("absent")->items)
        EXPECT_NE(0, access((destination + "/" + item.text).c_str(), F_OK)) << item.text;
    for (const auto& item : manifest.Find("messages")->items) {
        std::string message = item.text;
        // Only the first "{archive}" in a message is replaced, and 9 is the length of that
        // placeholder.
        size_t at = message.find("{archive}");
        if (at != std::string::npos)
            message.replace(at, 9, archive);
        EXPECT_NE(std::string::npos, frontEnd.log.find(message)) << message;
    }

    // Nothing beside the destination, and nothing escaped next to the sandbox.
    std::set<std::string> sandboxFiles, sandboxDirs;
    // A file counts as inside only when its relative path starts with "dest/"; rfind at position 0
    // is a starts-with test. Folders of the sandbox are not checked.
    ListTree(sandbox, "", sandboxFiles, sandboxDirs);
    for (const auto& f : sandboxFiles)
        EXPECT_EQ(0u, f.rfind("dest/", 0)) << "outside the destination: " << f;
    // Any name containing "zep-canary" in the temp folder or in "/" means a write got past the
    // sandbox altogether.
    for (const std::string& around : {testing::TempDir(), std::string("/")}) {
        DIR* parent = opendir(around.c_str());
        ASSERT_NE(nullptr, parent);
        while (dirent* e = readdir(parent))
            EXPECT_EQ(nullptr, strstr(e->d_name, "zep-canary")) << around << e->d_name;
        closedir(parent);
    }
}

// Google Test names may hold only letters, digits and underscores, so every other character
// becomes '_', e.g. "lz/a-b" becomes "lz_a_b".
INSTANTIATE_TEST_SUITE_P(Fixtures, ConformanceTest, ::testing::ValuesIn(FindFixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                             std::string name = info.param.folder;
                             for (char& c : name)
                                 if (!isalnum((unsigned char)c))
                                     c = '_';
                             return name;
                         });

}  // namespace
