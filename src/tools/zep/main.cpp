// zep: create archives and installers, and extract, list or test them through the same core as
// the module. Exit codes of extract and test are the module's; command-line errors give 64.
#include <stdio.h>
#include <string.h>

#include "pack/create_command.h"
#include "run/error_reporter.h"
#include "sfx/console/program_version.h"
#include "tools/zep/commands.h"

namespace {

// Prints the command summary to the stream the caller picks: stdout when help was asked for (exit
// 0), stderr beside a usage error (exit 64).
void PrintUsage(FILE* out) {
    fputs("usage: zep create ARCHIVE PATH... [options]   make an archive or, with --sfx, an installer\n"
          "       zep extract ARCHIVE [MEMBER...] [-o DIR] [--password PW|--password-file F]\n"
          "                   [--overwrite|--keep] [--restore-security] [--keep-special-modes]\n"
          "       zep list ARCHIVE [MEMBER...] [--password PW|--password-file F] [--script|--json]\n"
          "       zep test ARCHIVE [MEMBER...] [--password PW|--password-file F]\n"
          "       zep --version\n"
          "Run 'zep COMMAND --help' for the options of a command.\n",
          out);
}

}  // namespace

// The first argument picks the command, and each command gets only the words after it (argv + 2),
// so a command's parser never sees "zep" or its own name.
int main(int argc, char** argv) {
    InstallRunFaultHandler();
    // With no command at all, there is nothing to dispatch.
    if (argc < 2) {
        PrintUsage(stderr);
        return EXIT_USAGE;
    }
    const char* command = argv[1];
    if (strcmp(command, "--version") == 0 || strcmp(command, "-V") == 0) {
        printf("zep %s\n", PROGRAM_VERSION);
        return 0;
    }
    // "zep help extract -o x" becomes argv {zep, extract, --help} with argc 3, so any words after
    // the command's name are dropped. The option is a static char array because argv holds
    // non-const pointers.
    if (strcmp(command, "help") == 0 && argc >= 3) {
        // "zep help extract" is "zep extract --help".
        static char helpOption[] = "--help";
        argv[1] = argv[2];
        argv[2] = helpOption;
        argc = 3;
        command = argv[1];
    } else if (strcmp(command, "-h") == 0 || strcmp(command, "--help") == 0 || strcmp(command, "help") == 0) {
        PrintUsage(stdout);
        return 0;
    }
    // Each reading command also has a one-letter alias (x, t, l); create has none.
    if (strcmp(command, "create") == 0)
        return RunCreate(argc - 2, argv + 2);
    if (strcmp(command, "extract") == 0 || strcmp(command, "x") == 0)
        return RunExtract(argc - 2, argv + 2, false);
    if (strcmp(command, "test") == 0 || strcmp(command, "t") == 0)
        return RunExtract(argc - 2, argv + 2, true);
    if (strcmp(command, "list") == 0 || strcmp(command, "l") == 0)
        return RunList(argc - 2, argv + 2);
    fprintf(stderr, "zep: unknown command '%s'\n", command);
    PrintUsage(stderr);
    return EXIT_USAGE;
}
