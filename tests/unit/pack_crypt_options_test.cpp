// The packer's password options: the first line of a password file, the limits the extractor
// sets, the password wiped from argv, and the combinations zep create refuses.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pack/create_options.h"
#include "pack/pack_report.h"

namespace {

std::string TempPath() {
    static int counter = 0;
    // The process id and a counter make each path unique across calls and across test runs going
    // on at once.
    return testing::TempDir() + "crypt_options_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

// Parses a command line made of the given words; the words stay alive (and inspectable) here.
class CommandLine {
public:
    // argv points into the strings that words owns, so whatever the parser overwrites in argv can
    // be checked in words afterwards; words must not grow or be reassigned, or the pointers would
    // dangle.
    explicit CommandLine(std::vector<std::string> words) : words(std::move(words)) {
        for (std::string& w : this->words)
            argv.push_back(&w[0]);
    }
    // There is no program name in front: the first word, "a.zep", is already an argument and
    // becomes options.archive.
    int Parse(CreateOptions& options) { return ParseCreateOptions((int)argv.size(), argv.data(), options); }
    std::vector<std::string> words;
    std::vector<char*> argv;
};

}  // namespace

TEST(PackPasswordTest, FirstLineOfTheFile) {
    struct Case {
        const char* content;
        size_t size;
        bool ok;
        const char* password;
    };
    // 127 characters is the longest password accepted and 128 is refused; the line end after the
    // 127 is not counted.
    const std::string longest(127, 'p');
    const std::string tooLong(128, 'p');
    const std::string longestCrLf = longest + "\r\n";
    // A trailing space is kept, a file without a newline is fine, and an embedded NUL, an empty
    // file or an empty first line are all refused.
    const Case cases[] = {
        {"secret\n", 7, true, "secret"},
        {"secret\r\nsecond line\n", 20, true, "secret"},
        {"secret", 6, true, "secret"},
        {"with spaces \n", 13, true, "with spaces "},
        {"pw\0x\n", 5, false, ""},  // the key would be made from "pw" alone
        {longestCrLf.c_str(), longestCrLf.size(), true, longest.c_str()},
        {tooLong.c_str(), tooLong.size(), false, ""},
        {"", 0, false, ""},
        {"\r\nsecret\n", 9, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "file of " << c.size << " bytes");
        std::string path = TempPath();
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(c.content, 1, c.size, f);
        fclose(f);
        PackPassword password;
        const char* problem = nullptr;
        // On failure a problem text is set and Text() is left empty; on success problem stays
        // null.
        EXPECT_EQ(password.ReadFromFile(path.c_str(), &problem), c.ok);
        EXPECT_STREQ(password.Text(), c.password);
        EXPECT_EQ(problem == nullptr, c.ok);
        remove(path.c_str());
    }
    // A file that does not exist fails and also reports a problem.
    PackPassword missing;
    const char* problem = nullptr;
    EXPECT_FALSE(missing.ReadFromFile((TempPath() + "-absent").c_str(), &problem));
    EXPECT_NE(problem, nullptr);
}

TEST(CryptOptionsTest, PasswordIsTakenAndWipedFromTheCommandLine) {
    for (const char* form : {"separate", "inline"}) {
        SCOPED_TRACE(form);
        CommandLine line(strcmp(form, "inline") == 0
                             ? std::vector<std::string>{"a.zep", "in", "--password=hunter2", "--encrypt-headers"}
                             : std::vector<std::string>{"a.zep", "--password", "hunter2", "in", "--encrypt-headers"});
        CreateOptions options;
        // Stderr is captured: the parse must warn about --password-file without echoing the
        // password.
        testing::internal::CaptureStderr();
        ASSERT_EQ(line.Parse(options), CREATE_OK);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_STREQ(options.password.Text(), "hunter2");
        EXPECT_TRUE(options.encryptHeaders);
        // Without --crypt-version the entries use version 29.
        EXPECT_EQ(options.cryptVersion, UNPACK_VERSION_29);
        EXPECT_NE(err.find("--password-file"), std::string::npos);
        EXPECT_EQ(err.find("hunter2"), std::string::npos);
        // c_str() stops at the first NUL, so a password overwritten with NULs, or cut short by
        // one, passes this check.
        for (const std::string& w : line.words)
            EXPECT_EQ(std::string(w.c_str()).find("hunter2"), std::string::npos) << "left in argv";
        EXPECT_EQ(options.archive, "a.zep");
        // Only "in" is a path; neither the password nor the flags are taken as paths.
        ASSERT_EQ(options.paths.size(), 1u);
    }
}

TEST(CryptOptionsTest, RefusedCombinations) {
    std::string pwFile = TempPath();
    FILE* f = fopen(pwFile.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("secret\n", f);
    fclose(f);
    // In order: headers encrypted with no password, file and inline password together, an empty
    // password, one of 128 characters, a missing password file, version 37, and --password with no
    // value.
    const std::vector<std::vector<std::string>> refused = {
        {"a.zep", "in", "--encrypt-headers"},
        {"a.zep", "in", "--password-file", pwFile, "--password", "x"},
        {"a.zep", "in", "--password", ""},
        {"a.zep", "in", "--password", std::string(128, 'x')},
        {"a.zep", "in", "--password-file", pwFile + "-absent"},
        {"a.zep", "in", "--password-file", pwFile, "--crypt-version", "37"},
        {"a.zep", "in", "--password"},
    };
    for (const auto& words : refused) {
        // words[2] is the first option word in every refused case.
        SCOPED_TRACE(testing::Message() << words[2] << " ... (" << words.size() << " words)");
        CommandLine line(words);
        CreateOptions options;
        testing::internal::CaptureStderr();
        EXPECT_EQ(line.Parse(options), CREATE_USAGE);
        // The captured usage message is dropped so that the next capture starts empty.
        testing::internal::GetCapturedStderr();
    }
    // The --password-file=path form and version 36 are both accepted.
    CommandLine ok({"a.zep", "in", "--password-file=" + pwFile, "--crypt-version", "36"});
    CreateOptions options;
    ASSERT_EQ(ok.Parse(options), CREATE_OK);
    EXPECT_STREQ(options.password.Text(), "secret");
    EXPECT_EQ(options.cryptVersion, UNPACK_VERSION_36);
    remove(pwFile.c_str());
}
