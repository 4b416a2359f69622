// Setup and Presetup programs: how a value splits into program and parameters (with and
// without the Windows switch rule), how parameters split into arguments, and real runs on
// Linux: a presetup program is waited for, a missing one runs nothing, -sp replaces the
// parameters, and no shell ever interprets the value.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sfx/install_actions.h"
#include "sfx/install_program.h"
#include "sfx/script.h"
#include "sfx/settings.h"

namespace {

struct SplitCase {
    const char* value;
    bool slashRule;
    const char* file;
    const char* parameters;  // null: none
    const char* commandStart;
};

TEST(InstallProgramSplit, FileAndParameters) {
    const SplitCase cases[] = {
        {"\"C:\\Program Files\\App\\setup.exe\" /S", true, "C:\\Program Files\\App\\setup.exe", " /S",
         "\"C:\\Program Files\\App\\setup.exe"},
        {"setup.exe /S", true, "setup.exe", "/S", "setup.exe"},
        {"setup.exe/S /Q", true, "setup.exe", "/S /Q", "setup.exe"},
        {"setup.exe", true, "setup.exe", nullptr, "setup.exe"},
        {"\"unclosed name", true, "unclosed", "name", "\"unclosed"},
        {"\"a b\"", true, "a b", "", "\"a b"},
        {"", true, "", nullptr, ""},
        // Where '/' separates folders it never starts the parameters.
        {"bin/setup -x", false, "bin/setup", "-x", "bin/setup"},
        {"bin/setup", false, "bin/setup", nullptr, "bin/setup"},
    };
    for (const SplitCase& c : cases) {
        ProgramLaunch launch;
        SplitProgramCommand(c.value, c.slashRule, launch);
        EXPECT_STREQ(c.file, launch.file) << c.value;
        EXPECT_EQ(c.parameters != nullptr, launch.hasParameters) << c.value;
        if (c.parameters != nullptr) {
            EXPECT_STREQ(c.parameters, launch.parameters) << c.value;
        }
        EXPECT_STREQ(c.commandStart, launch.commandStart) << c.value;
    }
}

std::vector<std::string> Split(const char* text, int maxCount = MAX_PROGRAM_ARGUMENTS) {
    char storage[256];
    const char* arguments[MAX_PROGRAM_ARGUMENTS];
    int count = SplitArguments(text, storage, sizeof storage, arguments, maxCount);
    return std::vector<std::string>(arguments, arguments + count);
}

TEST(InstallProgramSplit, ArgumentsFollowTheWindowsRules) {
    typedef std::vector<std::string> V;
    EXPECT_EQ(V({"/S", "-x"}), Split("  /S \t -x "));
    EXPECT_EQ(V({"a b", "c"}), Split("\"a b\" c"));
    EXPECT_EQ(V({"ab c"}), Split("a\"b c\""));
    EXPECT_EQ(V({"a\\b", "c\\"}), Split("a\\b c\\"));
    EXPECT_EQ(V({"a\\", "b"}), Split("\"a\\\\\" b"));     // 2n backslashes + quote: n, quote acts
    EXPECT_EQ(V({"a\"b"}), Split("a\\\"b"));              // 2n+1: n and a literal quote
    EXPECT_EQ(V({"say \"hi\""}), Split("\"say \"\"hi\"\"\""));
    EXPECT_EQ(V({""}), Split("\"\""));
    EXPECT_EQ(V({"$HOME", ";", "rm", "-rf", "*"}), Split("$HOME ; rm -rf *"));
    EXPECT_EQ(V(), Split(""));
    EXPECT_EQ(V({"a", "b"}), Split("a b c d", 2));
}

TEST(InstallProgramSplit, StorageNeverOverflows) {
    char storage[8];
    memset(storage, 'X', sizeof storage);
    const char* arguments[8];
    int count = SplitArguments("abcdef ghijkl mn", storage, 6, arguments, 8);
    ASSERT_GE(count, 1);
    EXPECT_EQ('X', storage[6]);
    EXPECT_EQ('X', storage[7]);
    for (int i = 0; i < count; i++)
        EXPECT_LT(strlen(arguments[i]), 6u);
}

// Each test runs in a folder of its own, which stands for the destination.
class InstallProgramRun : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zep_install_program_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder = pattern;
        ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
        ASSERT_EQ(0, chdir(folder.c_str()));
        gSettings = SfxSettings();
    }
    void TearDown() override {
        ASSERT_EQ(0, chdir(previous));
        std::string command = "rm -rf '" + folder + "'";
        ASSERT_EQ(0, system(command.c_str()));
        gSettings = SfxSettings();
    }
    // A program that writes its arguments, one per line, into the file named marker.
    void MakeProgram(const char* name, const char* marker) {
        std::ofstream out(name);
        out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << marker << ".tmp\n"
            << "sleep 0.3\nmv " << marker << ".tmp " << marker << "\n";
        out.close();
        ASSERT_EQ(0, chmod(name, 0755));
    }
    static std::string Read(const char* name) {
        std::ifstream in(name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static bool Exists(const char* name) {
        struct stat info;
        return stat(name, &info) == 0;
    }
    // For programs that are not waited for.
    static bool WaitFor(const char* name) {
        for (int i = 0; i < 500 && !Exists(name); i++)
            usleep(10000);
        return Exists(name);
    }

    std::string folder;
    char previous[1024];
};

TEST_F(InstallProgramRun, PresetupIsWaitedForAndGetsItsArgumentsUnshelled) {
    MakeProgram("pre", "marker");
    RunInstallCommand(CMD_PRESETUP, PHASE_PRESETUP, "pre \"two words\" $HOME;x `id` a\\\"b");
    // Waited for: the marker is complete when the command returns.
    ASSERT_TRUE(Exists("marker"));
    EXPECT_EQ("two words\n$HOME;x\n`id`\na\"b\n", Read("marker"));
}

TEST_F(InstallProgramRun, OtherPhasesAndCommandsDoNothing) {
    MakeProgram("pre", "marker");
    RunInstallCommand(CMD_PRESETUP, PHASE_SETUP, "pre");
    RunInstallCommand(CMD_SETUP, PHASE_PRESETUP, "pre");
    RunInstallCommand(CMD_TITLE, PHASE_SETUP, "pre");
    usleep(500000);
    EXPECT_FALSE(Exists("marker"));
}

TEST_F(InstallProgramRun, MissingPresetupRunsNothingEvenFromThePath) {
    // "true" exists on the PATH, but a presetup program must already be in the destination.
    RunProgram("true", true);
    RunProgram("missing", true);
    EXPECT_FALSE(Exists("marker"));
}

TEST_F(InstallProgramRun, PresetupFindsTheNameWithExeAppended) {
    MakeProgram("pre.exe", "marker");
    RunProgram("pre -a", true);
    EXPECT_EQ("-a\n", Read("marker"));
}

TEST_F(InstallProgramRun, SetupParametersSwitchReplacesTheScriptsParameters) {
    MakeProgram("setup", "marker");
    strcpy(gSettings.setupParams, "X \"y z\"");
    RunProgram("setup /S", false);
    ASSERT_TRUE(WaitFor("marker"));
    EXPECT_EQ("X\ny z\n", Read("marker"));
}

TEST_F(InstallProgramRun, SetupIsWaitedForInTempMode) {
    MakeProgram("setup", "marker");
    gSettings.tempMode = true;
    RunProgram("\"setup\" /S", false);
    ASSERT_TRUE(Exists("marker"));
    EXPECT_EQ("/S\n", Read("marker"));
}

TEST_F(InstallProgramRun, ExtractedProgramWithoutExecuteBitStillRuns) {
    // Extraction leaves no execute bits; the script naming the program is enough.
    MakeProgram("pre", "marker");
    ASSERT_EQ(0, chmod("pre", 0644));
    RunProgram("pre x", true);
    EXPECT_EQ("x\n", Read("marker"));

    // A file that is no program gets its mode back.
    std::ofstream("notes.txt") << "just text";
    ASSERT_EQ(0, chmod("notes.txt", 0644));
    RunProgram("notes.txt", true);
    struct stat info;
    ASSERT_EQ(0, stat("notes.txt", &info));
    EXPECT_EQ(0644u, info.st_mode & 0777u);
}

TEST_F(InstallProgramRun, OverlongValueRunsNothing) {
    MakeProgram("pre", "marker");
    std::string value = "pre " + std::string(1010, 'a');
    RunProgram(value.c_str(), true);
    EXPECT_FALSE(Exists("marker"));
}

}  // namespace
