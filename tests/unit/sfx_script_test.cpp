// Script lines, fields, text blocks and the effects of the commands that need no system access.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "run/run_state.h"
#include "sfx/script.h"
#include "sfx/settings.h"

namespace {

// Frees the previous texts before resetting gSettings, because the assignment would otherwise drop
// those pointers. scriptText only borrows the caller's string, so it is cleared before the string
// goes away.
void RunPhases(const std::string& script, std::initializer_list<int> phases) {
    free(gSettings.htmlText);
    free(gSettings.licenseText);
    gSettings = SfxSettings();
    ResetRunState();
    memset(&gScriptView, 0, sizeof gScriptView);
    gSettings.scriptText = const_cast<char*>(script.c_str());
    gSettings.scriptLength = (int)script.size();
    for (int phase : phases)
        RunScriptPhase(phase);
    gSettings.scriptText = nullptr;
}

// Traces: only the first '=' splits, so the value keeps "A=B". A line without '=' has hasValue
// false. An empty line gives an empty name. The last line is read without a line end, and the call
// after it returns nullptr.
TEST(ScriptLine, NamesValuesAndLineEnds) {
    const char* text = "Path=C:\\A=B\r\nTitle\rXSilent=1\n\nx";
    char name[SCRIPT_LINE_CAPACITY], value[SCRIPT_LINE_CAPACITY];
    ScriptLine line;
    const char* p = ReadScriptLine(text, name, value, SCRIPT_LINE_CAPACITY, &line);
    EXPECT_STREQ(name, "Path");
    EXPECT_STREQ(value, "C:\\A=B");
    EXPECT_TRUE(line.hasValue);
    p = ReadScriptLine(p, name, value, SCRIPT_LINE_CAPACITY, &line);
    EXPECT_STREQ(name, "Title");
    EXPECT_FALSE(line.hasValue);
    // A lone CR eats the character after it.
    p = ReadScriptLine(p, name, value, SCRIPT_LINE_CAPACITY, &line);
    EXPECT_STREQ(name, "Silent");
    p = ReadScriptLine(p, name, value, SCRIPT_LINE_CAPACITY, &line);
    EXPECT_STREQ(name, "");
    p = ReadScriptLine(p, name, value, SCRIPT_LINE_CAPACITY, &line);
    EXPECT_STREQ(name, "x");
    EXPECT_EQ(ReadScriptLine(p, name, value, SCRIPT_LINE_CAPACITY, &line), nullptr);
}

// The line is 5000 characters including '='. The first read fills 4095 characters of name and
// value and consumes 4096, so the remaining 904 (5000 - 1 - 4095) arrive as the next line's name.
TEST(ScriptLine, LongLineIsCutIntoTwo) {
    std::string text = "Title=" + std::string(5000 - 6, 'q');
    char name[SCRIPT_LINE_CAPACITY], value[SCRIPT_LINE_CAPACITY];
    ScriptLine line;
    const char* p = ReadScriptLine(text.c_str(), name, value, SCRIPT_LINE_CAPACITY, &line);
    EXPECT_TRUE(line.cut);
    EXPECT_EQ(strlen(name) + strlen(value), 4095u);
    p = ReadScriptLine(p, name, value, SCRIPT_LINE_CAPACITY, &line);
    EXPECT_EQ(strlen(name), 5000u - 1 - 4095u);
}

// A %NAME% that is set is replaced, and an unset one stays exactly as written, percent signs
// included.
TEST(ScriptLine, EnvironmentIsExpanded) {
    setenv("ZEP_TEST_VAR", "value", 1);
    char name[SCRIPT_LINE_CAPACITY], value[SCRIPT_LINE_CAPACITY];
    ScriptLine line;
    ReadScriptLine("Path=%ZEP_TEST_VAR%\\x %NOT_SET_ANYWHERE%", name, value, SCRIPT_LINE_CAPACITY, &line);
    EXPECT_STREQ(value, "value\\x %NOT_SET_ANYWHERE%");
}

// Unquoted fields lose their surrounding blanks, so "  " gives "". Quotes keep commas inside a
// field, and doubled quotes in a field give one quote. A quote with no partner, as in 5", is kept.
// After the last field SplitField returns nullptr with an empty field.
TEST(SplitField, QuotesCommasAndBlanks) {
    const char* value = "D, \"C:\\Program Files\\App\\app.exe\",  , \"Tools, and more\",\"\",say \"\"hi\"\", 5\"";
    const char* expected[] = {"D", "C:\\Program Files\\App\\app.exe", "", "Tools, and more", "", "say \"hi\"", "5\""};
    char field[SCRIPT_LINE_CAPACITY];
    const char* p = value;
    for (const char* want : expected) {
        p = SplitField(p, field, SCRIPT_LINE_CAPACITY);
        EXPECT_STREQ(field, want);
    }
    EXPECT_EQ(SplitField(p, field, SCRIPT_LINE_CAPACITY), nullptr);
    EXPECT_STREQ(field, "");
}

// In a braced block, trailing blanks are trimmed and reading stops at "}". Without braces the
// block runs to the end of the text. Line ends come out as CRLF in both cases.
TEST(TextBlock, BracesTrailingBlanksAndEnd) {
    char* block = ReadTextBlock("{\r\nHello   \r\n}\r\nafter");
    EXPECT_STREQ(block, "Hello\r\n");
    free(block);
    block = ReadTextBlock("one\ntwo");
    EXPECT_STREQ(block, "one\r\ntwo\r\n");
    free(block);
}

// Successive Text lines are joined with "<br>". A Text block's lines are kept as text and are also
// run as commands, so "Title=X" sets the caption as well.
TEST(ScriptPhases, TextTitleAndBlockLinesActAsCommands) {
    RunPhases("Text=A\r\nText=B\r\n", {PHASE_DIALOG});
    EXPECT_STREQ(gSettings.htmlText, "A<br>B");
    RunPhases("Text\r\n{\r\nTitle=X\r\n}\r\n", {PHASE_DIALOG});
    EXPECT_STREQ(gSettings.htmlText, "Title=X\r\n");
    EXPECT_STREQ(gScriptView.caption, "X");
}

// When Overwrite is given twice, the later line decides, leaving only neverOverwrite set.
TEST(ScriptPhases, SilentAndOverwrite) {
    RunPhases("Silent=yes", {PHASE_PRESCAN});
    EXPECT_EQ(gSettings.silentLevel, 2);
    RunPhases("Overwrite", {PHASE_PRESCAN});
    EXPECT_TRUE(gRun.alwaysOverwrite);
    RunPhases("Overwrite=2\nOverwrite=3", {PHASE_PRESCAN});
    EXPECT_TRUE(gRun.neverOverwrite);
    EXPECT_FALSE(gRun.alwaysOverwrite);
    // -s cannot be lowered by the script.
    RunPhases("", {});
    gSettings.silentLevel = 1;
    std::string script = "Silent=0";
    gSettings.scriptText = const_cast<char*>(script.c_str());
    RunScriptPhase(PHASE_PRESCAN);
    gSettings.scriptText = nullptr;
    EXPECT_EQ(gSettings.silentLevel, 1);
}

// A leading ".\" is stripped, surrounding quotes are removed, and a UNC path is kept as given.
TEST(ScriptPhases, PathForms) {
    struct Case {
        const char* value;
        const char* folder;
    } cases[] = {
        {".\\Sub", "Sub"}, {"C:\\App", "C:\\App"}, {"\"C:\\My App\"", "C:\\My App"}, {"\\\\srv\\x", "\\\\srv\\x"},
    };
    for (const Case& c : cases) {
        char folder[1024];
        ASSERT_TRUE(ResolveScriptPath(c.value, folder, sizeof folder));
        EXPECT_STREQ(folder, c.folder) << c.value;
    }
    // The name is matched without regard to case, but "Path = " with blanks does not count as
    // Path, so C:\App stays.
    RunPhases("path=C:\\App\nPath = D:\\Other", {PHASE_DIALOG});
    EXPECT_STREQ(gScriptView.destination, "C:\\App");
    EXPECT_STREQ(gSettings.scriptPath, "C:\\App");
    char tooLong[1024];
    // 1024 characters plus the terminator do not fit a 1024-byte buffer, so the path is refused.
    EXPECT_FALSE(ResolveScriptPath(std::string(1024, 'a').c_str(), tooLong, sizeof tooLong));
}

TEST(ScriptPhases, EveryPathLineAddsToTheDestinationList) {
    // Each Path line appends to the list, and the destination follows the last one.
    RunPhases("Path=C:\\First\nText=x\nPath=.\\Second\npath=D:\\Third", {PHASE_DIALOG});
    EXPECT_STREQ(gScriptView.destination, "D:\\Third");
    ASSERT_EQ(gScriptView.choiceCount, 3);
    EXPECT_STREQ(gScriptView.choices[0], "C:\\First");
    EXPECT_STREQ(gScriptView.choices[1], "Second");
    EXPECT_STREQ(gScriptView.choices[2], "D:\\Third");

    // A script with very many Path lines fills the list and no further.
    std::string many;
    for (int i = 0; i < SCRIPT_PATH_CHOICES + 5; i++)
        many += "Path=C:\\App" + std::to_string(i) + "\n";
    // The list stops at SCRIPT_PATH_CHOICES entries, while the destination still follows every
    // line up to index SCRIPT_PATH_CHOICES + 4.
    RunPhases(many, {PHASE_DIALOG});
    EXPECT_EQ(gScriptView.choiceCount, SCRIPT_PATH_CHOICES);
    EXPECT_STREQ(gScriptView.choices[SCRIPT_PATH_CHOICES - 1],
                 ("C:\\App" + std::to_string(SCRIPT_PATH_CHOICES - 1)).c_str());
    EXPECT_STREQ(gScriptView.destination, ("C:\\App" + std::to_string(SCRIPT_PATH_CHOICES + 4)).c_str());
}

TEST(ScriptPhases, CommandsActOnlyInTheirPhase) {
    // In the dialog phase these commands have no effect; they act only in the prescan and license
    // phases.
    RunPhases("SavePath\nTempMode\nLicense=Terms\nRead me\n}", {PHASE_DIALOG});
    EXPECT_FALSE(gSettings.savePath);
    EXPECT_FALSE(gSettings.tempMode);
    EXPECT_EQ(gSettings.licenseText, nullptr);
    // After the prescan the silent level also ends at 2, and the License block takes "Terms" as
    // caption and the lines up to "}" as text.
    RunPhases("SavePath\nTempMode\nLicense=Terms\nRead me\n}", {PHASE_PRESCAN, PHASE_LICENSE});
    EXPECT_TRUE(gSettings.savePath);
    EXPECT_TRUE(gSettings.tempMode);
    EXPECT_EQ(gSettings.silentLevel, 2);
    EXPECT_STREQ(gScriptView.licenseCaption, "Terms");
    EXPECT_STREQ(gSettings.licenseText, "Read me\r\n");
}

}  // namespace
