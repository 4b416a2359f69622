// The module's switches: quoting, case, cut lengths and the silent-level rules.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "run/run_state.h"
#include "sfx/command_line.h"
#include "sfx/settings.h"

namespace {

// Settings and run state are both reset before each line, because parsing writes into both and an
// earlier case's values would otherwise remain.
void Parse(const std::string& line) {
    gSettings = SfxSettings();
    ResetRunState();
    ParseCommandLine(line.c_str());
}

// Quotes are dropped wherever they sit in the token; a bare -s gives level 1 and marks the level
// as coming from the command line.
TEST(CommandLine, DestinationWithQuotesAnywhereInTheToken) {
    Parse("setup.exe \"-dC:\\Program Files\\App\" -s");
    EXPECT_STREQ(gSettings.destinationArg, "C:\\Program Files\\App");
    EXPECT_EQ(gSettings.silentLevel, 1);
    EXPECT_TRUE(gSettings.silentFromCommandLine);
    Parse("setup.exe -d\"C:\\My Dir\"");
    EXPECT_STREQ(gSettings.destinationArg, "C:\\My Dir");
}

TEST(CommandLine, SilentLevelsAndIgnoredSwitches) {
    // Only -s1 and -s2 set a level ("-s3" and "-sx" leave 0, yet "-s2x" gives 2); -el must be
    // exact in any case; the later switch wins; a token not starting with '-' or '/' is ignored.
    struct Case {
        const char* line;
        int level;
        bool elevated;
    } cases[] = {
        {"x /S2", 2, false},     {"x -s1", 1, false},   {"x -s3", 0, false},   {"x -sx", 0, false},
        {"x -s2x", 2, false},    {"x -el", 0, true},    {"x -EL", 0, true},    {"x -elx", 0, false},
        {"x -s -s2", 2, false},  {"x s2", 0, false},    {"-s2", 0, false},  // the first token is the program
    };
    for (const Case& c : cases) {
        Parse(c.line);
        EXPECT_EQ(gSettings.silentLevel, c.level) << c.line;
        EXPECT_EQ(gSettings.isElevatedCopy, c.elevated) << c.line;
    }
}

TEST(CommandLine, SetupParametersAndPassword) {
    // The quoted -sp token keeps its inner spaces and does not count as a silent switch; the tab
    // ends the password token.
    Parse("x \"-sp/quiet /norestart\" -psecret\tz");
    EXPECT_STREQ(gSettings.setupParams, "/quiet /norestart");
    EXPECT_STREQ(gRun.passwordArg, "secret");
    EXPECT_EQ(gSettings.silentLevel, 0);
}

TEST(CommandLine, LongValuesAreCut) {
    Parse("x -d" + std::string(1500, 'a'));
    EXPECT_EQ(strlen(gSettings.destinationArg), 1021u);  // the token keeps 1023 characters
    Parse("x -p" + std::string(300, 'b'));
    EXPECT_EQ(strlen(gRun.passwordArg), 127u);
}

}  // namespace
