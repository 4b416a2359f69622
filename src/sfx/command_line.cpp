// Switch parsing for the module. A token is a switch when it starts with '/' or '-'; the letter is
// compared case-insensitively and its argument follows without a blank. Unknown or malformed
// switches are ignored; a later switch overrides an earlier one.
#include "sfx/command_line.h"

#include <string.h>

#include "platform/charset.h"
#include "run/run_state.h"
#include "sfx/settings.h"

namespace {

// Longer tokens are cut at 1023 characters: the splitting loop keeps consuming them but stores no
// more, so the rest of such a token is dropped rather than becoming a new token.
const int TOKEN_CAPACITY = 1024;

// ASCII only and independent of locale, so letters outside A to Z pass through unchanged.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

}  // namespace

void ApplySwitchToken(const char* token) {
    if (token[0] != '/' && token[0] != '-')
        return;
    // A bare "/" or "-" gives letter 0, which falls to the default case, so argument is never read
    // then.
    const char letter = Lower(token[1]);
    const char* argument = token + 2;
    switch (letter) {
    case 'd':
        // An empty argument ("-d") copies an empty string and so clears an earlier destination;
        // "-dC:\Out" stores "C:\Out".
        CopyBounded(gSettings.destinationArg, argument, PATH_CAPACITY);
        break;
    case 'p':
        CopyBounded(gRun.passwordArg, argument, PASSWORD_CAPACITY);
        break;
    case 'e':
        // Only "-el" exactly, in any case, counts: "-elx" is ignored.
        if (Lower(token[2]) == 'l' && token[3] == 0)
            gSettings.isElevatedCopy = true;
        break;
    case 's': {
        const char next = Lower(token[2]);
        // Only the character after the letter is checked, so "-s", "-s1" and "-s1x" all give level
        // 1.
        if (next == 0 || next == '1') {
            gSettings.silentLevel = 1;
            gSettings.silentFromCommandLine = true;
        } else if (next == '2') {
            gSettings.silentLevel = 2;
            gSettings.silentFromCommandLine = true;
        } else if (next == 'p') {
            // The parameters are everything after the three characters "-sp": "-sp/quiet" stores
            // "/quiet".
            CopyBounded(gSettings.setupParams, token + 3, PATH_CAPACITY);
        }
        break;
    }
    default:
        break;
    }
}

void ParseCommandLine(const char* text) {
    char token[TOKEN_CAPACITY];
    int tokenCount = 0;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == 0)
            return;
        int length = 0;
        bool quoted = false;
        // A quote toggles quoting and is dropped, so blanks inside quotes stay in the token:
        // "-dC:\My Files" in quotes, or -d"C:\My Files", both give -dC:\My Files.
        while (*p != 0 && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '"')
                quoted = !quoted;
            else if (length < TOKEN_CAPACITY - 1)
                token[length++] = *p;
            p++;
        }
        token[length] = 0;
        // The first token is the program's path and is never applied as a switch.
        if (tokenCount++ == 0)
            continue;
        ApplySwitchToken(token);
    }
}

bool IsPasswordSwitch(const char* token) {
    // Raw tokens from CommandLineWithoutPassword keep their quotes, so a leading quote is skipped:
    // a quoted "-pa b" still counts.
    if (token[0] == '"')
        token++;
    return (token[0] == '/' || token[0] == '-') && Lower(token[1]) == 'p';
}

void CommandLineWithoutPassword(const char* text, char* output, size_t capacity) {
    // With no room at all, not even the terminator is written.
    if (capacity == 0)
        return;
    size_t used = 0;
    const char* p = text;
    while (*p != 0) {
        const char* start = p;
        while (*p == ' ' || *p == '\t')
            p++;
        const char* token = p;
        bool quoted = false;
        while (*p != 0 && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '"')
                quoted = !quoted;
            p++;
        }
        // A password switch is dropped along with the blanks before it; p == token marks an empty
        // token made of trailing blanks only.
        if (p == token || IsPasswordSwitch(token))
            continue;
        // The blanks before the token go with it (none before the first one kept).
        if (used == 0)
            start = token;
        size_t length = (size_t)(p - start);
        // Stops at the first token that does not fit whole, so the output never ends in a partial
        // token; >= keeps one byte for the terminator. Example: app.exe -pabc -s gives "app.exe
        // -s".
        if (used + length >= capacity)
            break;
        memcpy(output + used, start, length);
        used += length;
    }
    output[used] = 0;
}
