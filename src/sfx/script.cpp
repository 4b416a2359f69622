// Script lines, value fields, text blocks and the phases. Lines are read again for every phase,
// so a block line that looks like a command acts as one; that is how scripts have always behaved.
#include "sfx/script.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/charset.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/secure_random.h"
#include "platform/system.h"
#include "run/error_reporter.h"
#include "run/front_end.h"
#include "sfx/install_actions.h"
#include "sfx/saved_path.h"
#include "sfx/settings.h"

ScriptView gScriptView;

namespace {

// FindCommand returns the position in this list and ApplyCommand compares it with the CMD_ values,
// so the order must follow those values.
const char* const COMMAND_NAMES[SCRIPT_COMMAND_COUNT] = {
    "Delete", "Text", "Title", "Path", "Silent", "Overwrite", "Setup",
    "TempMode", "License", "Presetup", "Shortcut", "SavePath",
};

const size_t TEXT_BLOCK_CAPACITY = 65536;
// The limit is checked against the text without its last "\r\n", so 65531 characters plus two line
// breaks and the terminator fill exactly the 65536 bytes.
const size_t TEXT_BLOCK_LIMIT = 65531;
const int TEMP_NAME_ATTEMPTS = 8;
const size_t TEMP_NAME_RANDOM_BYTES = 8;

// Whole names are compared without case. Blanks before '=' stay part of the name, so "Path =x"
// matches nothing. Lines naming no command give -1 and are skipped.
int FindCommand(const char* name) {
    for (int i = 0; i < SCRIPT_COMMAND_COUNT; i++)
        if (CompareNoCase(name, COMMAND_NAMES[i]) == 0)
            return i;
    return -1;
}

// Appends "<br>" and the new text to htmlText.
void AppendHtmlText(const char* text) {
    size_t old = gSettings.htmlText ? strlen(gSettings.htmlText) : 0;
    size_t add = strlen(text) + (gSettings.htmlText ? 4 : 0);
    char* joined = (char*)realloc(gSettings.htmlText, old + add + 1);
    if (joined == nullptr)
        FaultOutOfMemory();
    // "<br>" is put in only when an earlier Text line left htmlText allocated, so "a" then "b"
    // gives "a<br>b". htmlText is replaced only after realloc succeeded.
    if (old > 0 || gSettings.htmlText != nullptr) {
        memcpy(joined + old, "<br>", 4);
        old += 4;
    }
    strcpy(joined + old, text);
    gSettings.htmlText = joined;
}

void ApplySilent(const char* value) {
    // A level of 1 already set is never changed by the script; otherwise a leading digit gives
    // that level and anything else, an empty value included, gives 2.
    if (gSettings.silentLevel == 1)
        return;
    gSettings.silentLevel = isdigit((unsigned char)value[0]) ? value[0] - '0' : 2;
}

void ApplyOverwrite(const char* value) {
    // Only the first character counts, so "10" acts as "1"; an empty value means always overwrite,
    // and other characters leave both flags as they were.
    switch (value[0]) {
    case 0:
    case '1':
        gRun.alwaysOverwrite = true;
        gRun.neverOverwrite = false;
        break;
    case '0':
        gRun.alwaysOverwrite = false;
        gRun.neverOverwrite = false;
        break;
    case '2':
        gRun.alwaysOverwrite = false;
        gRun.neverOverwrite = true;
        break;
    default:
        break;
    }
}

// The destination list grows with each Path line, as the dialog's drop-down list would.
void AddPathChoice(const char* folder) {
    if (gScriptView.choiceCount >= SCRIPT_PATH_CHOICES)
        return;
    CopyBounded(gScriptView.choices[gScriptView.choiceCount], folder, sizeof gScriptView.choices[0]);
    gScriptView.choiceCount++;
}

// A -d switch value takes precedence over every Path line. The resolved folder becomes scriptPath,
// the key of the remembered destination, which may replace it; both go into the choice list, the
// second only when it differs. Every Path line runs this, so the last one sets the destination.
void ApplyPath(const char* value) {
    if (gSettings.destinationArg[0] != 0)
        return;
    char folder[PATH_CAPACITY];
    if (!ResolveScriptPath(value, folder, sizeof folder))
        return;
    CopyBounded(gSettings.scriptPath, folder, PATH_CAPACITY);
    LoadSavedDestination(folder, sizeof folder);
    CopyBounded(gScriptView.destination, folder, sizeof gScriptView.destination);
    gScriptView.destinationSet = true;
    AddPathChoice(gSettings.scriptPath);
    if (strcmp(folder, gSettings.scriptPath) != 0)
        AddPathChoice(folder);
}

// Question and title of a TempMode value: 'question@title' when there is no comma, else the
// first two fields.
void SplitTempModeQuestion(const char* value, char* question, char* title, size_t capacity) {
    const char* at = strchr(value, '@');
    // E.g. "Continue?@Setup" gives question "Continue?" and title "Setup"; a value with a comma,
    // or ending in '@', is split into fields instead.
    if (strchr(value, ',') == nullptr && at != nullptr && at[1] != 0) {
        size_t n = (size_t)(at - value);
        if (n >= capacity)
            n = capacity - 1;
        memcpy(question, value, n);
        question[n] = 0;
        CopyBounded(title, at + 1, capacity);
        return;
    }
    const char* next = SplitField(value, question, (int)capacity);
    title[0] = 0;
    if (next != nullptr)
        SplitField(next, title, (int)capacity);
}

// "\n" in the question is a line break and "\\" a backslash.
void UnescapeQuestion(const char* source, char* target, size_t capacity) {
    size_t n = 0;
    for (const char* p = source; *p != 0 && n + 1 < capacity; p++) {
        if (p[0] == '\\' && p[1] == 'n') {
            target[n++] = '\n';
            p++;
        } else if (p[0] == '\\' && p[1] == '\\') {
            target[n++] = '\\';
            p++;
        } else {
            target[n++] = *p;
        }
    }
    target[n] = 0;
}

void ApplyTempFolder(const char* value) {
    char base[PATH_CAPACITY];
    // Without a temporary folder path the base is empty, and the name is relative to the current
    // folder.
    if (!TempFolderPath(base, sizeof base))
        base[0] = 0;
    // A name nobody can guess: in a shared temporary folder another user must not be able to
    // prepare it. Making the folder still refuses an existing name; one that exists now is
    // drawn again. Without a name (no random source) the folder cannot be made and the install
    // stops there.
    char candidate[PATH_CAPACITY + 32];
    candidate[0] = 0;
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; attempt++) {
        unsigned char random[TEMP_NAME_RANDOM_BYTES];
        if (!SecureRandomBytes(random, sizeof random)) {
            candidate[0] = 0;
            break;
        }
        // RemoveTempFolder checks for the "ZepSFX" prefix before removing a folder, so it must
        // stay.
        int length = snprintf(candidate, sizeof candidate, "%sZepSFX", base);
        for (size_t i = 0; i < sizeof random && length > 0; i++)
            length += snprintf(candidate + length, sizeof candidate - (size_t)length, "%02x", random[i]);
        if (!PathExists(candidate, nullptr))
            break;
        candidate[0] = 0;
    }
    // After eight names that all exist the candidate is empty too. destinationArg is overwritten
    // as well, so the temporary folder replaces a -d value.
    CopyBounded(gScriptView.destination, candidate, sizeof gScriptView.destination);
    gScriptView.destinationSet = true;
    CopyBounded(gSettings.destinationArg, candidate, PATH_CAPACITY);
    // The name is drawn before the question. The question is asked only for a non-empty value and
    // not when silence came from the command line; a no sets keepTempFolder and requests
    // cancellation.
    if (value[0] == 0 || gSettings.silentFromCommandLine)
        return;
    char question[SCRIPT_LINE_CAPACITY], title[SCRIPT_LINE_CAPACITY], text[2049];
    SplitTempModeQuestion(value, question, title, sizeof question);
    UnescapeQuestion(question, text, sizeof text);
    if (!CurrentFrontEnd()->AskYesNo(title, text)) {
        gSettings.keepTempFolder = true;
        gRun.cancelState = CANCEL_REQUESTED;
    }
}

// Every phase passes every line here, and each case picks the phase it acts in; Silent and
// Overwrite act in every phase and are simply applied again.
void ApplyCommand(int command, int phase, const char* value, bool hasValue, const char* next) {
    switch (command) {
    case CMD_SILENT:
        ApplySilent(value);
        return;
    case CMD_OVERWRITE:
        ApplyOverwrite(value);
        return;
    case CMD_TEXT:
        if (phase != PHASE_DIALOG)
            return;
        if (hasValue) {
            AppendHtmlText(value);
        } else {
            char* block = ReadTextBlock(next);
            if (block != nullptr) {
                AppendHtmlText(block);
                free(block);
            }
        }
        return;
    case CMD_TITLE:
        if (phase == PHASE_DIALOG) {
            CopyBounded(gScriptView.caption, value, sizeof gScriptView.caption);
            gScriptView.captionSet = true;
        }
        return;
    case CMD_PATH:
        if (phase == PHASE_DIALOG)
            ApplyPath(value);
        return;
    case CMD_SAVE_PATH:
        if (phase == PHASE_PRESCAN)
            gSettings.savePath = true;
        return;
    case CMD_LICENSE:
        if (phase != PHASE_LICENSE)
            return;
        if (value[0] != 0)
            CopyBounded(gScriptView.licenseCaption, value, sizeof gScriptView.licenseCaption);
        // A later License line replaces an earlier one's text, which is freed first.
        free(gSettings.licenseText);
        gSettings.licenseText = ReadTextBlock(next);
        return;
    case CMD_TEMP_MODE:
        if (phase == PHASE_PRESCAN) {
            gSettings.tempMode = true;
            // Only a level of 0 is raised, so a level set earlier stays.
            if (gSettings.silentLevel == 0)
                gSettings.silentLevel = 2;
        } else if (phase == PHASE_TEMP_FOLDER) {
            ApplyTempFolder(value);
        }
        return;
    default:
        // Setup, Presetup, Delete and Shortcut act on the system in the install phases.
        RunInstallCommand(command, phase, value);
        return;
    }
}

}  // namespace

// The part after the first '=' is collected into name and then expanded into value, so name and
// value share capacity - 1 characters. A line that is too long sets cut and returns inside it, and
// its rest is read as the next line. With value null, '=' is kept as text. E.g. "Title=My Setup"
// gives "Title" and "My Setup", and "Silent" gives hasValue false and an empty value.
const char* ReadScriptLine(const char* text, char* name, char* value, int capacity, ScriptLine* line) {
    line->hasValue = false;
    line->cut = false;
    if (text == nullptr || *text == 0)
        return nullptr;
    const char* p = text;
    int taken = 0;
    int mark = -1;
    for (;;) {
        char c = *p;
        if (c == 0)
            break;
        if (c == '\r' || c == '\n') {
            p++;
            if (c == '\r' && *p != 0)
                p++;
            break;
        }
        if (taken >= capacity - 1) {
            line->cut = true;
            break;
        }
        if (c == '=' && value != nullptr && mark < 0) {
            mark = taken;
            line->hasValue = true;
            p++;
            continue;
        }
        name[taken++] = c;
        p++;
    }
    name[taken] = 0;
    if (value != nullptr) {
        value[0] = 0;
        if (mark >= 0) {
            ExpandEnvironmentText(name + mark, value, (size_t)capacity);
            name[mark] = 0;
        }
    }
    return p;
}

// A comma outside quotes ends the field; the blanks after it are skipped and the next field's
// position is returned. At the end the terminator's position comes back, and the next call returns
// null. E.g. "a,b" in quotes, then ",c", gives a,b and then c. Doubled quotes give one quote, a
// field of just two quotes is empty, and a quote without a later one is kept. Characters beyond
// capacity - 1 are dropped while the scan goes on.
const char* SplitField(const char* position, char* field, int capacity) {
    int n = 0;
    field[0] = 0;
    if (position == nullptr || *position == 0)
        return nullptr;
    const char* start = position;
    const char* p = position;
    bool quoted = false;
    while (*p != 0) {
        char c = *p;
        if (c == '"') {
            if (p[1] == '"') {
                if (p == start && !quoted && (p[2] == ',' || p[2] == 0)) {
                    p += 2;  // an empty quoted field
                    continue;
                }
                if (n < capacity - 1)
                    field[n++] = '"';
                p += 2;
                continue;
            }
            if (quoted) {
                quoted = false;
                p++;
                continue;
            }
            if (strchr(p + 1, '"') != nullptr) {
                quoted = true;
                p++;
                continue;
            }
        } else if (c == ',' && !quoted) {
            p++;
            while (*p == ' ' || *p == '\t')
                p++;
            field[n] = 0;
            return p;
        }
        if (n < capacity - 1)
            field[n++] = c;
        p++;
    }
    field[n] = 0;
    return p;
}

// The caller frees the result, which is never null; running out of memory faults.
char* ReadTextBlock(const char* position) {
    char* text = (char*)malloc(TEXT_BLOCK_CAPACITY);
    if (text == nullptr)
        FaultOutOfMemory();
    size_t length = 0;
    text[0] = 0;
    char line[SCRIPT_LINE_CAPACITY];
    ScriptLine info;
    const char* p = position;
    while ((p = ReadScriptLine(p, line, nullptr, SCRIPT_LINE_CAPACITY, &info)) != nullptr) {
        // Only a '{' line before any text is skipped, so an empty line ahead of it makes the brace
        // part of the text. A line starting with '}', or the end of the script, closes the block.
        if (length == 0 && line[0] == '{')
            continue;
        if (line[0] == '}')
            break;
        size_t lineLength = strlen(line);
        size_t counted = length;
        if (counted >= 2 && text[counted - 2] == '\r' && text[counted - 1] == '\n')
            counted -= 2;
        // A line that would pass the limit ends the block, and the lines after it are dropped.
        if (lineLength + counted > TEXT_BLOCK_LIMIT)
            break;
        memcpy(text + length, line, lineLength + 1);
        length += lineLength;
        // A cut line goes on in the next read, so no break comes between its pieces; other lines
        // lose their trailing blanks and get "\r\n".
        if (!info.cut) {
            while (length > 0 && text[length - 1] == ' ')
                length--;
            memcpy(text + length, "\r\n", 3);
            length += 2;
        }
    }
    return text;
}

// A leading quote is dropped, and ".\sub" becomes the relative "sub". A value starting with '\' or
// a drive letter is kept. Anything else, an empty value included, is joined to the program files
// folder: e.g. with a base of "C:\Program Files", "Tools\App" gives "C:\Program Files\Tools\App".
// A join that is too long gives the base alone, and a trailing quote is removed. Only an overlong
// value gives false.
bool ResolveScriptPath(const char* value, char* folder, size_t capacity) {
    const char* text = value[0] == '"' ? value + 1 : value;
    if (strlen(text) >= PATH_CAPACITY)
        return false;
    if (text[0] == '.' && text[1] == '\\') {
        CopyBounded(folder, text + 2, capacity);
    } else if (text[0] == '\\' || (text[0] != 0 && text[1] == ':')) {
        CopyBounded(folder, text, capacity);
    } else {
        char base[PATH_CAPACITY];
        ReadProgramFilesFolder(base, sizeof base);
        size_t n = strlen(base);
        if (n > 0 && base[n - 1] != '\\' && n + 1 < sizeof base) {
            base[n++] = '\\';
            base[n] = 0;
        }
        if (n + strlen(text) < PATH_CAPACITY - 1)
            snprintf(folder, capacity, "%s%s", base, text);
        else
            CopyBounded(folder, base, capacity);
    }
    size_t n = strlen(folder);
    const char* lastQuote = strrchr(folder, '"');
    if (lastQuote != nullptr && lastQuote == folder + n - 1)
        folder[n - 1] = 0;
    return true;
}

void RunScriptPhase(int phase) {
    if (gSettings.scriptText == nullptr)
        return;
    // The buffers are static, so a nested RunScriptPhase while a line is applied would overwrite
    // the value in use.
    static char name[SCRIPT_LINE_CAPACITY];
    static char value[SCRIPT_LINE_CAPACITY];
    ScriptLine info;
    const char* p = gSettings.scriptText;
    const char* next;
    while ((next = ReadScriptLine(p, name, value, SCRIPT_LINE_CAPACITY, &info)) != nullptr) {
        int command = FindCommand(name);
        if (command >= 0)
            ApplyCommand(command, phase, value, info.hasValue, next);
        p = next;
    }
}
