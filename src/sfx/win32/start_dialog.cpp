// The start dialog's initialization, its Browse and Cancel commands and the wait after a fatal
// error. The order of the initialization is the run's order: script, welcome text, license,
// temporary folder, then (for silent runs) the Install command by itself.
#include "sfx/win32/start_dialog.h"

#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/comment.h"
#include "platform/system.h"
#include "run/front_end.h"
#include "run/messages.h"
#include "run/run_state.h"
#include "sfx/script.h"
#include "sfx/settings.h"
#include "sfx/win32/localization.h"
#include "sfx/win32/log_window.h"
#include "sfx/win32/win32_front_end.h"
#include "sfx/win32/win32_ui.h"

namespace {

const int ID_PICTURE = 105;
const UINT BROWSE_FLAGS = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
const DWORD AUTOCOMPLETE_FILESYSTEM_ONLY = 0x10;  // SHACF_FILESYS_ONLY

bool gDialogStarted = false;

// The welcome text outlives the initialization while the view may still be showing it.
char gInstructions[(MSG_INSTRUCTIONS_LAST - MSG_INSTRUCTIONS_FIRST + 1) * (MESSAGE_CAPACITY + 1) + 1];

void EnableAutoComplete(HWND field) {
    typedef HRESULT(WINAPI * SHAutoCompleteFn)(HWND, DWORD);
    static bool lookedUp = false;
    static SHAutoCompleteFn autoComplete = nullptr;
    if (!lookedUp) {
        lookedUp = true;
        HMODULE shellUtilities = GetModuleHandleA("shlwapi.dll");
        if (NtMajorVersion() >= 5 && shellUtilities != nullptr)
            autoComplete = (SHAutoCompleteFn)(void*)GetProcAddress(shellUtilities, "SHAutoComplete");
    }
    if (autoComplete == nullptr)
        return;
    char className[16];
    HWND edit = field;
    if (GetClassNameA(field, className, sizeof className) == 0 || lstrcmpiA(className, "EDIT") != 0)
        edit = FindWindowExA(field, nullptr, "EDIT", nullptr);
    if (edit != nullptr)
        autoComplete(edit, AUTOCOMPLETE_FILESYSTEM_ONLY);
}

void ShowDefaultInstructions(HWND dialog) {
    gInstructions[0] = 0;
    size_t used = 0;
    for (int id = MSG_INSTRUCTIONS_FIRST; id <= MSG_INSTRUCTIONS_LAST && used + 1 < sizeof gInstructions; id++) {
        int written = snprintf(gInstructions + used, sizeof gInstructions - used, " %s", MessageText(id));
        if (written < 0)
            break;
        used += (size_t)written;
    }
    if (gSettings.silentLevel == 0)
        gUi.startView->ShowHtmlText(gUi.instance, GetDlgItem(dialog, ID_TEXT_AREA), gInstructions);
}

// What the script's commands put into the dialog: caption, destination and its drop-down list.
void ApplyScriptView(HWND dialog, bool withChoices) {
    if (gScriptView.captionSet) {
        SetWindowTextA(dialog, gScriptView.caption);
        gScriptView.captionSet = false;
    }
    if (gScriptView.destinationSet)
        SetDlgItemTextA(dialog, ID_DESTINATION, gScriptView.destination);
    if (withChoices)
        for (int i = 0; i < gScriptView.choiceCount && i < SCRIPT_PATH_CHOICES; i++)
            SendDlgItemMessageA(dialog, ID_DESTINATION, CB_ADDSTRING, 0, (LPARAM)gScriptView.choices[i]);
}

// Runs the script phases that shape the dialog. False when the run ends here (license declined,
// temporary-folder question answered no).
bool ApplyScript(HWND dialog) {
    RunScriptPhase(PHASE_DIALOG);
    ApplyScriptView(dialog, true);
    if (gSettings.htmlText != nullptr) {
        if (gSettings.silentLevel == 0)
            gUi.startView->ShowHtmlText(gUi.instance, GetDlgItem(dialog, ID_TEXT_AREA), gSettings.htmlText);
        free(gSettings.htmlText);
        gSettings.htmlText = nullptr;
    }
    if (gSettings.silentLevel != 1) {
        RunScriptPhase(PHASE_LICENSE);
        if (gSettings.licenseText != nullptr) {
            bool accepted = CurrentFrontEnd()->AskLicense(gScriptView.licenseCaption, gSettings.licenseText);
            free(gSettings.licenseText);
            gSettings.licenseText = nullptr;
            if (!accepted) {
                gRun.cancelState = CANCEL_REQUESTED;
                return false;
            }
        }
    }
    RunScriptPhase(PHASE_TEMP_FOLDER);
    ApplyScriptView(dialog, false);
    return gRun.cancelState == CANCEL_NONE;
}

void InitStartDialog(HWND dialog) {
    gDialogStarted = true;
    gWin32FrontEnd.mainWindow = dialog;
    if (gWin32FrontEnd.appIcon != nullptr)
        SendMessageA(dialog, WM_SETICON, ICON_BIG, (LPARAM)gWin32FrontEnd.appIcon);
    if (gWin32FrontEnd.appBitmap != nullptr)
        SendDlgItemMessageA(dialog, ID_PICTURE, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)gWin32FrontEnd.appBitmap);
    ReplaceTextAreaWithRichEdit(dialog, gUi.instance);

    char destination[PATH_CAPACITY];
    if (gSettings.destinationArg[0] != 0)
        snprintf(destination, sizeof destination, "%s", gSettings.destinationArg);
    else if (GetCurrentDirectoryA(sizeof destination, destination) == 0)
        destination[0] = 0;
    HWND field = GetDlgItem(dialog, ID_DESTINATION);
    SetWindowTextA(field, destination);
    EnableAutoComplete(field);

    gRun.logStarted = false;
    ReadSfxComment(gSettings.moduleFileName, &gSettings.scriptText, &gSettings.scriptLength);
    if (gSettings.scriptLength >= 1)
        RunScriptPhase(PHASE_PRESCAN);
    if (!gRun.logStarted)
        ShowDefaultInstructions(dialog);
    if (gSettings.scriptLength >= 1 && !ApplyScript(dialog)) {
        EndDialog(dialog, 1);
        return;
    }

    if (gSettings.silentLevel == 2)
        EnableWindow(field, FALSE);
    if (gSettings.tempMode) {
        EnableWindow(GetDlgItem(dialog, ID_BROWSE), FALSE);
        EnableWindow(field, FALSE);
    }
    if (gSettings.silentLevel != 0 && gRun.cancelState == CANCEL_NONE) {
        // Level 1 installs before the dialog was ever shown; the others once it is visible.
        // The dialog manager shows a new dialog only when its queue runs empty, which the
        // posted command would prevent, so it is shown here.
        if (gSettings.silentLevel == 1) {
            SendMessageA(dialog, WM_COMMAND, IDOK, 0);
        } else {
            ShowWindow(dialog, SW_SHOWNORMAL);
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        }
    }
}

bool BrowseForFolder(HWND owner, const char* title, char* path) {
    if (gUi.shellAllocator == nullptr)
        return false;
    // The new dialog style hosts OLE controls; the welcome view may not have started OLE.
    HRESULT ole = OleInitialize(nullptr);
    char chosen[MAX_PATH];
    BROWSEINFOA browse;
    memset(&browse, 0, sizeof browse);
    browse.hwndOwner = owner;
    browse.pszDisplayName = chosen;
    browse.lpszTitle = title;
    browse.ulFlags = BROWSE_FLAGS;
    LPITEMIDLIST item = SHBrowseForFolderA(&browse);
    bool ok = false;
    if (item != nullptr) {
        char folder[PATH_CAPACITY > MAX_PATH ? PATH_CAPACITY : MAX_PATH];
        ok = SHGetPathFromIDListA(item, folder) != FALSE;
        if (ok)
            snprintf(path, PATH_CAPACITY, "%s", folder);
        gUi.shellAllocator->Free(item);
    }
    if (SUCCEEDED(ole))
        OleUninitialize();
    return ok;
}

void BrowseCommand(HWND dialog) {
    char path[PATH_CAPACITY];
    if (BrowseForFolder(dialog, MessageText(MSG_SELECT_DESTINATION), path))
        SetDlgItemTextA(dialog, ID_DESTINATION, path);
}

void CancelCommand(HWND dialog) {
    if (gRun.installRunning)
        gRun.cancelState = CANCEL_REQUESTED;
    // With errors logged the run only stops, so the user can still read the log.
    if (!gRun.installRunning || gRun.errorCount == 0) {
        gRun.cancelState = CANCEL_CLOSED;
        EndDialog(dialog, 0);
    }
}

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    LocalizeDialog(dialog, message, "STARTDLG");
    if (message == WM_INITDIALOG) {
        InitStartDialog(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK:
        InstallCommand(dialog);
        return TRUE;
    case IDCANCEL:
        CancelCommand(dialog);
        return TRUE;
    case ID_BROWSE:
        BrowseCommand(dialog);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

bool RunStartDialog() {
    DialogBoxParamA(gUi.instance, "STARTDLG", nullptr, StartDialogProc, 0);
    gWin32FrontEnd.mainWindow = nullptr;
    return gDialogStarted;
}

void FinishFatalRun() {
    HWND dialog = gWin32FrontEnd.mainWindow;
    if (dialog == nullptr)
        return;
    SetDlgItemTextA(dialog, IDOK, MessageText(MSG_CLOSE));
    // A user who already closed the dialog (Cancel during extraction) is not shown it again.
    if (gRun.cancelState == CANCEL_CLOSED)
        return;
    ShowWindow(dialog, SW_SHOWNORMAL);
    if (gSettings.scriptLength == 0 && !gRun.logStarted)
        SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    while (gRun.cancelState != CANCEL_CLOSED)
        if (!PumpOneWindowMessage())
            WaitMessage();
}
