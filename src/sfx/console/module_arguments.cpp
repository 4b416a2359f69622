// Checking the Linux module's arguments one by one: the switches it shares with the Windows
// module go on to ApplySwitchToken; a stray word (a folder after "-dest", a typo) stops the
// run with exit code 64, so that nothing lands in a folder nobody asked for.
#include "sfx/console/module_arguments.h"

#include <stdio.h>
#include <string.h>

#include "platform/paths.h"
#include "platform/wipe.h"
#include "sfx/command_line.h"

namespace {

const int TOKEN_CAPACITY = 1024;

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

// The module's own switches, as the Windows module reads them.
bool IsModuleSwitch(const char* a) {
    if (a[0] != '-' || a[1] == 0)
        return false;
    char letter = Lower(a[1]);
    if (letter == 'd' || letter == 'p')
        return a[2] != 0;
    if (letter == 'e')
        return Lower(a[2]) == 'l' && a[3] == 0;
    if (letter == 's') {
        char next = Lower(a[2]);
        return (next == 0 || next == '1' || next == '2') ? (next == 0 || a[3] == 0) : next == 'p';
    }
    return false;
}

void PrintShortUsage(const char* name) {
    fprintf(stderr, "usage: %s [-s|-s1|-s2] [-d DIR] [-pPASSWORD] [-spPARAMETERS] [--list|--check]\n"
                    "Run '%s --help' for more.\n",
            name, name);
}

int Refuse(const char* name, const char* text, const char* argument) {
    fprintf(stderr, "%s: %s %s\n", name, text, argument);
    PrintShortUsage(name);
    return MODULE_EXIT_USAGE;
}

}  // namespace

void PrintModuleHelp(const char* name) {
    printf("usage: %s [options]\n"
           "Installs the files this program carries.\n"
           "  -d DIR, -dDIR     install into DIR (made when missing)\n"
           "  -s, -s1           silent: no questions, only errors are printed\n"
           "  -s2               silent as far as the install script allows\n"
           "  -pPASSWORD        the password of an encrypted archive\n"
           "  -spPARAMETERS     parameters for the setup program the install runs\n"
           "  --list            list the files and install nothing\n"
           "  --check           check the archive (every file is decoded, nothing is written)\n"
           "  --version         print the version\n"
           "  -h, --help        this text\n"
           "On a terminal the install asks before it starts and before replacing a file. Without\n"
           "one, existing files are kept (and reported as kept).\n"
           "Exit codes: 0 done, 1 warning, 2 error, 3 damaged data or wrong password,\n"
           "5 write error, 9 cannot create a file, 255 stopped, 64 unknown option, or the status\n"
           "of a setup program that failed.\n",
           name);
}

int ParseModuleArguments(int argc, char** argv, ModuleAction* action) {
    const char* name = NamePart(argv[0]);
    *action = MODULE_INSTALL;
    char token[TOKEN_CAPACITY];
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (strlen(a) >= sizeof token)
            return Refuse(name, "argument too long:", "");
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            *action = MODULE_HELP;
        } else if (strcmp(a, "--list") == 0) {
            *action = MODULE_LIST;
        } else if (strcmp(a, "--check") == 0) {
            *action = MODULE_CHECK;
        } else if (strcmp(a, "--version") == 0) {
            *action = MODULE_VERSION;
        } else if ((a[0] == '-' && Lower(a[1]) == 'd' && a[2] == 0) || (a[0] == '-' && Lower(a[1]) == 'p' && a[2] == 0)) {
            // "-d DIR": the folder as the next argument.
            if (i + 1 >= argc || argv[i + 1][0] == 0)
                return Refuse(name, "missing value after", a);
            snprintf(token, sizeof token, "-%c%s", Lower(a[1]), argv[++i]);
            ApplySwitchToken(token);
            // The password now lives in the settings only (wiped at the end of the run).
            if (Lower(a[1]) == 'p')
                WipeMemory(argv[i], strlen(argv[i]));
        } else if (IsModuleSwitch(a)) {
            snprintf(token, sizeof token, "%s", a);
            ApplySwitchToken(token);
            if (IsPasswordSwitch(a))
                WipeMemory(argv[i] + 2, strlen(argv[i] + 2));
        } else if (a[0] == '-') {
            return Refuse(name, "unknown option", a);
        } else {
            return Refuse(name, "unexpected argument", a);
        }
    }
    WipeMemory(token, sizeof token);
    return 0;
}
