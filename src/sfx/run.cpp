// The run outline: what the start dialog does around the extraction, written so that it runs
// without any window (silent runs, the Linux module and zep extract).
#include "sfx/run.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/comment.h"
#include "crypt/key_setup.h"
#include "extract/extraction.h"
#include "platform/containers.h"
#include "platform/disk_file.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "run/error_reporter.h"
#include "run/front_end.h"
#include "run/messages.h"
#include "sfx/command_line.h"
#include "sfx/install_folders.h"
#include "sfx/saved_path.h"
#include "sfx/script.h"
#include "sfx/settings.h"

void SfxStartup(const char* commandLine) {
    if (commandLine != nullptr) {
        // Programs the installer starts see the command line, never the password.
        static char shown[8192];
        CommandLineWithoutPassword(commandLine, shown, sizeof shown);
        SetEnvironmentVar("sfxcmd", shown);
    }
    ModuleFileName(gSettings.moduleFileName, PATH_CAPACITY);
    SetEnvironmentVar("sfxname", gSettings.moduleFileName);
    // A fatal error may end the run at any point; a TempMode folder must not outlive it.
    SetFatalCleanup(RemoveTempFolderIfAny);
}

void PrepareRun() {
    ReadSfxComment(gSettings.moduleFileName, &gSettings.scriptText, &gSettings.scriptLength);
    if (gSettings.scriptLength < 1)
        return;
    RunScriptPhase(PHASE_PRESCAN);
    RunScriptPhase(PHASE_DIALOG);
    if (gSettings.silentLevel != 1) {
        RunScriptPhase(PHASE_LICENSE);
        if (gSettings.licenseText != nullptr) {
            bool accepted = CurrentFrontEnd()->AskLicense(gScriptView.licenseCaption, gSettings.licenseText);
            free(gSettings.licenseText);
            gSettings.licenseText = nullptr;
            if (!accepted) {
                RequestStop();
                return;
            }
        }
    }
    RunScriptPhase(PHASE_TEMP_FOLDER);
}

const char* RunDestination() {
    return gScriptView.destinationSet ? gScriptView.destination : gSettings.destinationArg;
}

namespace {

// A probe file proves that the destination is writable before anything is extracted; the
// object is destroyed unfinished, which deletes the probe again. zep recognises a module by
// the probe's name prefix: keep it.
bool ProbeWriteAccess(bool* denied) {
    char probeName[64];
    snprintf(probeName, sizeof probeName, "__tmp_zep_sfx_access_check_%u", (unsigned)TickCount());
    DiskFile probe;
    bool ok = probe.CreateOutput(probeName, nullptr);
    if (!ok && (LastSystemError() == SYSTEM_ERROR_ACCESS_DENIED))
        *denied = true;
    return ok;
}

void ShowNotAccessible(const char* destination) {
    char text[PATH_CAPACITY + MESSAGE_CAPACITY + 8];
    snprintf(text, sizeof text, "\"%s\"\n%s", destination, MessageText(MSG_FOLDER_NOT_ACCESSIBLE));
    RaiseExitCode(EXITCODE_MINOR);
    CurrentFrontEnd()->ShowMessage(MessageText(MSG_ERROR), text);
    gRun.errorCount++;
}

void ShowSummary() {
    CurrentFrontEnd()->ShowMessage(MessageText(MSG_ERROR), MessageText(SummaryMessageId(gRun.exitCode)));
}

}  // namespace

bool RunInstall(const char* requested) {
    char destination[PATH_CAPACITY];
    snprintf(destination, sizeof destination, "%s", requested);
    ToNativeSeparators(destination);
    bool denied = false;
    bool entered;
    if (gSettings.tempMode) {
        // A temporary folder must be our own new one, never one planted beforehand.
        entered = EnterNewTempFolder(destination);
    } else {
        if (destination[0] != 0)
            CreateFolderChain(destination, nullptr, false);
        entered = destination[0] == 0 || SetCurrentFolder(destination);
    }
    if (!entered && (LastSystemError() == SYSTEM_ERROR_ACCESS_DENIED))
        denied = true;
    if (entered && NtMajorVersion() != 0 && !gSettings.isElevatedCopy)
        entered = ProbeWriteAccess(&denied);
#ifndef _WIN32
    // The same check on Linux, before anything is attempted there.
    if (entered && !gSettings.tempMode)
        entered = ProbeWriteAccess(&denied);
#endif
    if (!entered) {
        // Starting a copy with raised rights is the Windows dialog's business; without it the
        // folder is simply not accessible.
        (void)denied;
        ShowNotAccessible(destination);
        return false;
    }

    SaveDestination(destination);
    gRun.installRunning = true;
    RunScriptPhase(PHASE_PRESETUP);
    RunScriptPhase(PHASE_DELETE);
    RunExtraction(gSettings.moduleFileName);
    RunScriptPhase(PHASE_SHORTCUTS);
    if (gRun.cancelState == CANCEL_NONE && gRun.errorCount == 0)
        RunScriptPhase(PHASE_SETUP);
    gRun.installRunning = false;

    if (gRun.errorCount > 0 && gRun.cancelState == CANCEL_NONE) {
        gRun.runFinished = true;
        ShowSummary();
    }
    return true;
}

void EndRun() {
    if (gSettings.tempMode)
        RemoveTempFolderIfAny();
    ForgetPasswords();
    ClearKeyCache();
    // The comment reader made the text with HeapAllocate.
    HeapRelease(gSettings.scriptText);
    gSettings.scriptText = nullptr;
    if (gRun.exitCode == EXITCODE_DONE && gRun.cancelState != CANCEL_NONE)
        RaiseExitCode(EXITCODE_BREAK);
    gRun.cancelState = CANCEL_CLOSED;
    fflush(stdout);
    fflush(stderr);
    exit(gRun.exitCode);
}
