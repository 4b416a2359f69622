// zep: create archives and installers, and extract, list or test them through the same core as
// the module. Exit codes of extract and test are the module's; command-line errors give 64.
#include <stdio.h>
#include <string.h>

#include "pack/create_command.h"
#include "run/error_reporter.h"
#include "tools/zep/commands.h"

namespace {

void PrintUsage(FILE* out) {
    fputs("usage: zep create ARCHIVE PATH... [options]   make an archive or, with --sfx, an installer\n"
          "       zep extract ARCHIVE [-o DIR] [--password PW|--password-file F] [--overwrite|--keep]\n"
          "                   [--restore-security] [--quiet]\n"
          "       zep list ARCHIVE [--password PW|--password-file F]\n"
          "       zep test ARCHIVE [--password PW|--password-file F]\n"
          "Run 'zep create --help' for the options of create.\n",
          out);
}

}  // namespace

int main(int argc, char** argv) {
    InstallRunFaultHandler();
    if (argc < 2) {
        PrintUsage(stderr);
        return EXIT_USAGE;
    }
    const char* command = argv[1];
    if (strcmp(command, "-h") == 0 || strcmp(command, "--help") == 0 || strcmp(command, "help") == 0) {
        PrintUsage(stdout);
        return 0;
    }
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
