// The Linux module: an archive appended to this program extracts itself with the console front
// end. The Windows module's switches and exit codes, plus -d DIR, --help, --list, --check and
// --version; anything else is refused before anything is done.
#include <stdio.h>
#include <string.h>

#include "extract/extraction.h"
#include "platform/paths.h"
#include "platform/terminal.h"
#include "platform/wipe.h"
#include "run/error_reporter.h"
#include "run/run_notes.h"
#include "run/run_state.h"
#include "sfx/console/archive_listing.h"
#include "sfx/console/console_front_end.h"
#include "sfx/console/module_arguments.h"
#include "sfx/console/module_identity_text.h"
#include "sfx/console/program_version.h"
#include "sfx/console/start_prompt.h"
#include "sfx/run.h"
#include "sfx/script.h"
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

// What the run leaves to say at its end, and the exit code it says it with.
void FinishNotes(const char* prefix) {
    ReportKeptFiles(prefix, "run it on a terminal to choose");
    // Nobody was there to type it: an error of the run, not a stop by the user.
    int32_t& code = gRun.exitCode;
    if (PasswordWasUnavailable() && (code == EXITCODE_DONE || code == EXITCODE_MINOR || code == EXITCODE_BREAK))
        code = EXITCODE_STOPPED;
    if (FailedProgramStatus() != 0)
        gRun.exitCode = FailedProgramStatus();
}

}  // namespace

int main(int argc, char** argv) {
    InstallRunFaultHandler();
    static char commandLine[8192];
    JoinCommandLine(argc, argv, commandLine, sizeof commandLine);
    ModuleAction action = MODULE_INSTALL;
    int status = ParseModuleArguments(argc, argv, &action);
    if (status != 0)
        return status;
    // Asking what an installer is must not install it.
    if (action == MODULE_HELP) {
        ShowModuleIdentity();
        PrintModuleHelp(NamePart(argv[0]));
        return 0;
    }
    if (action == MODULE_VERSION) {
        printf("%s (Tollux SFX module) %s\n", NamePart(argv[0]), PROGRAM_VERSION);
        ShowModuleIdentity();
        return 0;
    }
    SfxStartup(commandLine);
    WipeMemory(commandLine, sizeof commandLine);

    static char prefix[300];
    snprintf(prefix, sizeof prefix, "%s: ", NamePart(argv[0]));
    static ConsoleFrontEnd frontEnd(prefix, gSettings.silentLevel == 1 || action == MODULE_CHECK);
    frontEnd.passwordHint = "give it with -pPASSWORD";
    SetFrontEnd(&frontEnd);
    CatchRunStopRequests(prefix);

    if (action == MODULE_LIST) {
        ListOptions options;
        ListArchive(gSettings.moduleFileName, options);
        FinishNotes(prefix);
        EndRun();
    }
    if (action == MODULE_CHECK) {
        RunExtraction(gSettings.moduleFileName, true);
        FinishNotes(prefix);
        if (gRun.exitCode == EXITCODE_DONE && gRun.cancelState == CANCEL_NONE)
            printf("All OK\n");
        EndRun();
    }

    PrepareRun();
    // The script may have changed the silent level: at level 1 only errors are printed.
    frontEnd.quiet = gSettings.silentLevel == 1;
    if (gRun.cancelState == CANCEL_NONE) {
        static char destination[PATH_CAPACITY];
        snprintf(destination, sizeof destination, "%s", RunDestination());
        // Like the start dialog: shown only when someone is there to answer.
        bool ask = gSettings.silentLevel == 0 && !gSettings.tempMode && frontEnd.Interactive();
        if (ask && !AskStartOnTerminal(gScriptView.captionSet ? gScriptView.caption : "", gSettings.htmlText,
                                       destination, sizeof destination))
            gRun.cancelState = CANCEL_REQUESTED;
        else
            RunInstall(destination);
    }
    FinishNotes(prefix);
    EndRun();
}
