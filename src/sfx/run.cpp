// The run outline: what the start dialog does around the extraction, written so that it runs
// without any window (silent runs, the Linux module and zep extract).
#include "sfx/run.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/comment.h"
#include "extract/extraction.h"
#include "crypt/key_setup.h"
#include "platform/wipe.h"
#include "platform/disk_file.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "sfx/error_reporter.h"
#include "sfx/front_end.h"
#include "sfx/install_folders.h"
#include "sfx/messages.h"
#include "sfx/saved_path.h"
#include "sfx/script.h"
#include "sfx/settings.h"

void SfxStartup(const char* commandLine) {
    if (commandLine != nullptr)
        SetEnvironmentVar("sfxcmd", commandLine);
    ModuleFileName(gSettings.moduleFileName, PATH_CAPACITY);
    SetEnvironmentVar("sfxname", gSettings.moduleFileName);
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
                gSettings.cancelState = CANCEL_REQUESTED;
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
    gSettings.errorCount++;
}

void ShowSummary() {
    CurrentFrontEnd()->ShowMessage(MessageText(MSG_ERROR), MessageText(SummaryMessageId(gErrorReporter.exitCode)));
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
    gSettings.installRunning = true;
    RunScriptPhase(PHASE_PRESETUP);
    RunScriptPhase(PHASE_DELETE);
    RunExtraction(gSettings.moduleFileName);
    RunScriptPhase(PHASE_SHORTCUTS);
    if (gSettings.cancelState == CANCEL_NONE && gSettings.errorCount == 0 && gSettings.elevatedChild == nullptr)
        RunScriptPhase(PHASE_SETUP);
    gSettings.installRunning = false;

    if (gSettings.errorCount > 0 && gSettings.cancelState == CANCEL_NONE) {
        gSettings.runFinished = true;
        ShowSummary();
    }
    return true;
}

void EndRun() {
    if (gSettings.tempMode)
        RemoveTempFolderIfAny();
    WipeMemory(gSettings.enteredPassword, sizeof gSettings.enteredPassword);
    WipeMemory(gSettings.passwordArg, sizeof gSettings.passwordArg);
    ClearKeyCache();
    if (gSettings.scriptLength > 0) {
        free(gSettings.scriptText);
        gSettings.scriptText = nullptr;
    }
    if (gErrorReporter.exitCode == EXITCODE_DONE && gSettings.cancelState != CANCEL_NONE)
        RaiseExitCode(EXITCODE_BREAK);
    gSettings.cancelState = CANCEL_CLOSED;
    fflush(stdout);
    fflush(stderr);
    exit(gErrorReporter.exitCode);
}
