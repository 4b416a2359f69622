// The Shortcut command: the folder letter, program and arguments of the second field (quoted,
// the longest existing leading part, the Windows '/' switch rule), the link's name and path,
// and on Linux the desktop entries written into the usual folders with safely quoted Exec lines.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "sfx/install_actions.h"
#include "sfx/install_shortcut.h"
#include "sfx/install_system.h"
#include "sfx/script.h"
#include "sfx/settings.h"

namespace {

class InstallShortcutTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the six X's in place, so the pattern has to be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/zep_install_shortcut_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        root = pattern;
        ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
        ASSERT_EQ(0, mkdir((root + "/dest").c_str(), 0755));
        ASSERT_EQ(0, mkdir((root + "/dest/my dir").c_str(), 0755));
        // Working from dest lets relative targets such as app.exe and "my dir/tool" resolve here,
        // and the target splitting depends on these files existing.
        ASSERT_EQ(0, chdir((root + "/dest").c_str()));
        MakeFile("app.exe");
        MakeFile("my dir/tool");
        // Each variable is saved before it is changed, so TearDown can put back its old value or
        // its absence.
        SaveVariable("HOME");
        SaveVariable("XDG_DATA_HOME");
        SaveVariable("XDG_CONFIG_HOME");
        SaveVariable("XDG_DESKTOP_DIR");
        // With XDG_DATA_HOME and XDG_CONFIG_HOME unset, the menu and autostart folders come from
        // the redirected HOME, and the desktop folder goes under root.
        setenv("HOME", (root + "/home").c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
        setenv("XDG_DESKTOP_DIR", (root + "/desk").c_str(), 1);
    }
    void TearDown() override {
        // Going back to the saved directory comes first, because the removal below deletes the
        // current working directory.
        ASSERT_EQ(0, chdir(previous));
        // The single quotes keep root one shell word for rm.
        std::string command = "rm -rf '" + root + "'";
        ASSERT_EQ(0, system(command.c_str()));
        // A variable that did not exist before is unset again rather than set to an empty string.
        for (auto& saved : variables) {
            if (saved.second.first)
                setenv(saved.first.c_str(), saved.second.second.c_str(), 1);
            else
                unsetenv(saved.first.c_str());
        }
    }
    void SaveVariable(const char* name) {
        const char* value = getenv(name);
        // The bool records whether the variable existed, so an empty value and a missing one stay
        // apart on restore.
        variables.push_back({name, {value != nullptr, value != nullptr ? value : ""}});
    }
    // Relative paths land under dest, the working directory, and one byte is enough for the file
    // to exist.
    static void MakeFile(const std::string& path) {
        std::ofstream out(path);
        out << "x";
    }
    // Reads the whole file so the tests can compare or search the full desktop entry text.
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string root;
    char previous[1024];
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> variables;
};

// Lower-case letters are accepted, a whole word such as "Start" counts as its letter, and an
// unknown or empty letter falls back to the desktop.
TEST_F(InstallShortcutTest, FolderLetters) {
    EXPECT_EQ(FOLDER_PROGRAMS, ShortcutFolderOf("p"));
    EXPECT_EQ(FOLDER_START_MENU, ShortcutFolderOf("Start"));
    EXPECT_EQ(FOLDER_STARTUP, ShortcutFolderOf("t"));
    EXPECT_EQ(FOLDER_DESKTOP, ShortcutFolderOf("D"));
    EXPECT_EQ(FOLDER_DESKTOP, ShortcutFolderOf("x"));
    EXPECT_EQ(FOLDER_DESKTOP, ShortcutFolderOf(""));
}

// Each case gives the second field, whether the '/' switch rule applies, and the program and
// argument text expected back.
TEST_F(InstallShortcutTest, TargetAndArguments) {
    struct Case {
        const char* field;
        bool slashRule;
        const char* target;
        const char* arguments;
    };
    // Traces: in "app.exe   -x y" the cut after app.exe exists, so the blanks after it are dropped
    // and "-x y" remains, while a quoted program keeps its arguments' leading blank (" -a  -b").
    // In "missing -v" no leading part exists, so the whole field is the target. In "app.exe/S /Q"
    // the slash rule cuts before '/', giving "app.exe" and "/S /Q".
    const Case cases[] = {
        {"\"my dir/tool\" -a  -b", false, "my dir/tool", " -a  -b"},
        {"\"unclosed", false, "unclosed", ""},
        {"\"\"", false, "\"", ""},  // the closing quote is looked for after the first character
        {"app.exe", false, "app.exe", ""},
        {"app.exe   -x y", false, "app.exe", "-x y"},
        {"my dir/tool -v", false, "my dir/tool", "-v"},
        {"missing -v", false, "missing -v", ""},
        {"app.exe/S /Q", true, "app.exe", "/S /Q"},
        // The last existing cut wins, so a program with a blank in its name is still found.
        {"my dir/tool a", true, "my dir/tool", "a"},
    };
    for (const Case& c : cases) {
        char target[PATH_CAPACITY];
        char arguments[PATH_CAPACITY];
        SplitShortcutTarget(c.field, c.slashRule, target, arguments);
        EXPECT_STREQ(c.target, target) << c.field;
        EXPECT_STREQ(c.arguments, arguments) << c.field;
    }
}

// Backslashes in the group and name become '/', only the name's last path part is kept, and
// ".desktop" is added unless the name already ends in it in any case. The announce string is the
// folder with a trailing slash, and an empty folder gives a bare relative link and an empty
// announce.
TEST_F(InstallShortcutTest, LinkNameAndExtension) {
    char link[PATH_CAPACITY];
    char announce[PATH_CAPACITY];
    ShortcutLinkPath("/d", "", "App", link, announce);
    EXPECT_STREQ("/d/App.desktop", link);
    EXPECT_STREQ("/d/", announce);
    ShortcutLinkPath("/d/", "Group\\Sub", "bin\\app.exe -x", link, announce);
    EXPECT_STREQ("/d/Group/Sub/app.exe -x.desktop", link);
    EXPECT_STREQ("/d/Group/Sub/", announce);
    ShortcutLinkPath("/d", "", "Ready.DESKTOP", link, announce);
    EXPECT_STREQ("/d/Ready.DESKTOP", link);
    ShortcutLinkPath("", "", "App", link, announce);
    EXPECT_STREQ("App.desktop", link);
    EXPECT_STREQ("", announce);
}

TEST_F(InstallShortcutTest, DesktopEntryOnTheDesktop) {
    // Fields are folder letter, target, group (empty), comment and name; Exec gets the quoted
    // absolute target and Path its folder.
    RunInstallCommand(CMD_SHORTCUT, PHASE_SHORTCUTS, "D, app.exe, , My App, App");
    std::string dest = root + "/dest";
    EXPECT_EQ("[Desktop Entry]\nType=Application\nName=App\nComment=My App\nExec=\"" + dest +
                  "/app.exe\"\nPath=" + dest + "\nTerminal=false\n",
              Read(root + "/desk/App.desktop"));
    struct stat info;
    ASSERT_EQ(0, stat((root + "/desk/App.desktop").c_str(), &info));
    EXPECT_NE(0u, info.st_mode & S_IXUSR) << "desktops launch only runnable entries";
    // Other phases leave it alone.
    RunInstallCommand(CMD_SHORTCUT, PHASE_SETUP, "D, app.exe, , , Other");
    EXPECT_NE(0, stat((root + "/desk/Other.desktop").c_str(), &info));
}

TEST_F(InstallShortcutTest, ProgramsMenuGroupAndArguments) {
    // As the script gives it, the link is named after the whole second field.
    RunInstallCommand(CMD_SHORTCUT, PHASE_SHORTCUTS, "P, app.exe -x, Group");
    std::string text = Read(root + "/home/.local/share/applications/Group/app.exe -x.desktop");
    EXPECT_NE(std::string::npos, text.find("Name=app.exe -x\nExec=\"" + root + "/dest/app.exe\" \"-x\"\n")) << text;

    // The six fields go straight to CreateShortcut without script field splitting. Worked trace:
    // "$HOME\" becomes "\$HOME\\" for the launcher, then "\\$HOME\\\\" once every backslash is
    // doubled.
    const char* fields[] = {"P", "app.exe -x \"a b\" 100% $HOME\\", "Group", "", "Tool", ""};
    CreateShortcut(fields);
    text = Read(root + "/home/.local/share/applications/Group/Tool.desktop");
    // Quoted for the launcher ("$" and "\" escaped, "%" doubled), then every backslash of the
    // value escaped once more.
    EXPECT_NE(std::string::npos,
              text.find("Exec=\"" + root + "/dest/app.exe\" \"-x\" \"a b\" \"100%%\" \"\\\\$HOME\\\\\\\\\"\n"))
        << text;
}

// A startup entry goes into XDG_CONFIG_HOME/autostart without the group subfolder. Its icon
// resolves against dest, and an empty comment field leaves out the Comment line.
TEST_F(InstallShortcutTest, StartupEntryGoesStraightIntoAutostart) {
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    RunInstallCommand(CMD_SHORTCUT, PHASE_SHORTCUTS, "T, \"my dir/tool\" --quiet, Group, , Tool, my dir/icon.png");
    std::string text = Read(root + "/config/autostart/Tool.desktop");
    EXPECT_NE(std::string::npos, text.find("Exec=\"" + root + "/dest/my dir/tool\" \"--quiet\"\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Path=" + root + "/dest/my dir\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Icon=" + root + "/dest/my dir/icon.png\n")) << text;
    EXPECT_EQ(std::string::npos, text.find("Comment="));
}

// A relative XDG_DATA_HOME is ignored in favour of the HOME default, and nothing named "relative"
// is created under the working directory.
TEST_F(InstallShortcutTest, RelativeXdgFolderIsNotTrusted) {
    setenv("XDG_DATA_HOME", "relative/data", 1);
    RunInstallCommand(CMD_SHORTCUT, PHASE_SHORTCUTS, "S, app.exe, , , Menu");
    struct stat info;
    EXPECT_EQ(0, stat((root + "/home/.local/share/applications/Menu.desktop").c_str(), &info));
    EXPECT_NE(0, stat("relative", &info));
}

}  // namespace
