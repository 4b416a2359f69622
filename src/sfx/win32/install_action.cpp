// The Install command: the destination is made, entered and probed for write access (an
// elevated copy of the program takes over when access is denied), then the script's phases and
// the extraction run, and the dialog either closes or stays with "Close" and a summary.
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <string.h>

#include "extract/extraction.h"
#include "platform/disk_file.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "run/error_reporter.h"
#include "run/front_end.h"
#include "run/messages.h"
#include "sfx/install_folders.h"
#include "sfx/saved_path.h"
#include "sfx/script.h"
#include "sfx/settings.h"
#include "sfx/win32/log_window.h"
#include "sfx/win32/start_dialog.h"
#include "sfx/win32/win32_front_end.h"

namespace {

const DWORD CHILD_IDLE_WAIT_MS = 10000;
const DWORD CHILD_SETTLE_MS = 500;

// The probe file is made unfinished, so destroying its object deletes it again.
bool ProbeWriteAccess(bool* denied) {
    char probeName[64];
    snprintf(probeName, sizeof probeName, "__tmp_zep_sfx_access_check_%u", (unsigned)GetTickCount());
    DiskFile probe;
    bool ok = probe.CreateOutput(probeName);
    if (!ok && GetLastError() == ERROR_ACCESS_DENIED)
        *denied = true;
    return ok;
}

// Starts this program again with raised rights to install into destination. The password is
// deliberately not handed on: a command line is readable by every process of the session, so
// the elevated copy asks for it itself when it needs one.
bool StartElevatedCopy(HWND dialog, const char* destination) {
    char program[PATH_CAPACITY];
    if (GetModuleFileNameA(nullptr, program, sizeof program) == 0)
        return false;
    char parameters[3 * PATH_CAPACITY];
    snprintf(parameters, sizeof parameters, "-el -s2 \"-d%s\" \"-sp%s\"", destination, gSettings.setupParams);
    SHELLEXECUTEINFOA execute;
    memset(&execute, 0, sizeof execute);
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOCLOSEPROCESS;
    execute.hwnd = dialog;
    execute.lpVerb = "runas";
    execute.lpFile = program;
    execute.lpParameters = parameters;
    execute.lpDirectory = ".";
    execute.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExA(&execute))
        return false;
    if (execute.hProcess != nullptr) {
        WaitForInputIdle(execute.hProcess, CHILD_IDLE_WAIT_MS);
        Sleep(CHILD_SETTLE_MS);
        gWin32FrontEnd.elevatedChild = execute.hProcess;
    }
    return true;
}

void ShowNotAccessible(HWND dialog, const char* destination) {
    char text[PATH_CAPACITY + MESSAGE_CAPACITY + 8];
    snprintf(text, sizeof text, "\"%s\"\n%s", destination, MessageText(MSG_FOLDER_NOT_ACCESSIBLE));
    RaiseExitCode(EXITCODE_MINOR);
    MessageBoxA(dialog, text, MessageText(MSG_ERROR), MB_OK | MB_ICONEXCLAMATION);
    gRun.errorCount++;
}

// Creates and enters the destination. False when the run cannot go on here; an elevated copy
// may have been started to do it instead.
bool EnterDestination(HWND dialog, const char* destination) {
    if (gSettings.tempMode) {
        // Our own new folder, private to the user, never one made beforehand by someone else.
        if (EnterNewTempFolder(destination))
            return true;
        ShowNotAccessible(dialog, destination);
        return false;
    }
    bool denied = false;
    if (!CreateFolderChain(destination, nullptr, false)) {
        DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_PATH_NOT_FOUND)
            denied = true;
    }
    bool entered = SetCurrentDirectoryA(destination) != FALSE;
    if (!entered && GetLastError() == ERROR_ACCESS_DENIED)
        denied = true;
    if (NtMajorVersion() != 0 && !gSettings.isElevatedCopy && entered)
        entered = ProbeWriteAccess(&denied);
    if (entered)
        return true;
    if (gSettings.isElevatedCopy)
        denied = false;  // an elevated copy never starts another one
    if (!denied || !StartElevatedCopy(dialog, destination))
        ShowNotAccessible(dialog, destination);
    return false;
}

void SetControlsEnabled(HWND dialog, bool enabled) {
    EnableWindow(GetDlgItem(dialog, ID_BROWSE), enabled);
    EnableWindow(GetDlgItem(dialog, ID_DESTINATION), enabled);
    EnableWindow(GetDlgItem(dialog, IDOK), enabled);
}

}  // namespace

void InstallCommand(HWND dialog) {
    // Keyboard input handled while the install runs must not start it a second time.
    if (gRun.installRunning)
        return;
    char destination[PATH_CAPACITY];
    GetDlgItemTextA(dialog, ID_DESTINATION, destination, sizeof destination);
    if (gRun.runFinished) {
        if (gRun.fatalStop)
            gRun.cancelState = CANCEL_CLOSED;
        EndDialog(dialog, 1);
        return;
    }
    HWND textArea = GetDlgItem(dialog, ID_TEXT_AREA);
    if (gRun.errorCount == 0)
        SetWindowTextA(textArea, "");
    SetFocus(textArea);

    if (!EnterDestination(dialog, destination)) {
        EndDialog(dialog, 0);
        return;
    }
    SaveDestination(destination);
    gRun.installRunning = true;
    SetControlsEnabled(dialog, false);
    RunScriptPhase(PHASE_PRESETUP);
    RunScriptPhase(PHASE_DELETE);
    RunExtraction(gSettings.moduleFileName);
    RunScriptPhase(PHASE_SHORTCUTS);
    if (gRun.cancelState == CANCEL_NONE && gRun.errorCount == 0 && gWin32FrontEnd.elevatedChild == nullptr)
        RunScriptPhase(PHASE_SETUP);
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
    gRun.installRunning = false;

    if (gRun.errorCount > 0 && gRun.cancelState == CANCEL_NONE) {
        gRun.runFinished = true;
        SetDlgItemTextA(dialog, IDOK, MessageText(MSG_CLOSE));
        // A silent run has not shown the dialog yet; the summary points at its log.
        if (!IsWindowVisible(dialog))
            ShowWindow(dialog, SW_SHOWNORMAL);
        CurrentFrontEnd()->ShowMessage(MessageText(MSG_ERROR),
                                       MessageText(SummaryMessageId(gRun.exitCode)));
        return;
    }
    EndDialog(dialog, 1);
}
