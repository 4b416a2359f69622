// The Linux module: an archive appended to this program extracts itself with the console front
// end. Same switches and exit codes as the Windows module.
#include <stdio.h>
#include <string.h>

#include "platform/paths.h"
#include "platform/wipe.h"
#include "run/error_reporter.h"
#include "sfx/command_line.h"
#include "sfx/console/console_front_end.h"
#include "sfx/console/module_identity_text.h"
#include "sfx/run.h"
#include "sfx/settings.h"
#include "sfx/stop_requests.h"

namespace {

// "sfxcmd" carries the command line as one text; arguments with blanks are quoted so that a
// program reading it back splits it the same way.
void JoinCommandLine(int argc, char** argv, char* text, size_t capacity) {
    size_t used = 0;
    text[0] = 0;
    for (int i = 0; i < argc; i++) {
        bool quote = strpbrk(argv[i], " \t") != nullptr;
        int n = snprintf(text + used, capacity - used, "%s%s%s%s", i > 0 ? " " : "", quote ? "\"" : "", argv[i],
                         quote ? "\"" : "");
        if (n < 0 || (size_t)n >= capacity - used)
            break;
        used += (size_t)n;
    }
}

}  // namespace

int main(int argc, char** argv) {
    InstallRunFaultHandler();
    // Asking what an installer is must not install it.
    if (argc == 2 && (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "--help") == 0))
        return ShowModuleIdentity(argv[1][2] == 'h');
    static char commandLine[8192];
    JoinCommandLine(argc, argv, commandLine, sizeof commandLine);
    char token[1024];
    for (int i = 1; i < argc; i++) {
        snprintf(token, sizeof token, "%s", argv[i]);
        ApplySwitchToken(token);
        // The password now lives in the settings only (wiped at the end of the run).
        if (IsPasswordSwitch(argv[i]))
            WipeMemory(argv[i] + 2, strlen(argv[i] + 2));
    }
    WipeMemory(token, sizeof token);
    SfxStartup(commandLine);
    WipeMemory(commandLine, sizeof commandLine);

    static char prefix[300];
    snprintf(prefix, sizeof prefix, "%s: ", NamePart(argv[0]));
    static ConsoleFrontEnd frontEnd(prefix, gSettings.silentLevel == 1);
    SetFrontEnd(&frontEnd);
    CatchRunStopRequests(prefix);

    PrepareRun();
    // The script may have changed the silent level: at level 1 only errors are printed.
    frontEnd.quiet = gSettings.silentLevel == 1;
    if (gRun.cancelState == CANCEL_NONE)
        RunInstall(RunDestination());
    EndRun();
}
