// License, password and next-volume dialogs, and the file chooser. The answers go back to the
// front end, which applies the rules around them (the password kept for the run, the stop request).
#include "sfx/win32/prompts.h"

#include <commdlg.h>
#include <richedit.h>
#include <stdio.h>
#include <string.h>

#include "platform/paths.h"
#include "platform/wipe.h"
#include "run/messages.h"
#include "sfx/settings.h"
#include "sfx/win32/localization.h"
#include "sfx/win32/win32_front_end.h"
#include "sfx/win32/win32_ui.h"

namespace {

// Control ids repeat across templates; each number is only looked up in its own dialog.
const int ID_LICENSE_TEXT = 101;
const int ID_LICENSE_PICTURE = 102;
const int ID_PASSWORD_EDIT = 101;
const int ID_PASSWORD_NAME = 102;
const int ID_VOLUME_PATH = 101;
const int ID_VOLUME_BROWSE = 102;
// The password field accepts at most 127 characters.
const int PASSWORD_FIELD_LIMIT = 127;
// OFN_NOCHANGEDIR keeps the process's current directory after the chooser closes;
// OFN_NOTESTFILECREATE stops the save dialog from creating a test file.
const DWORD CHOOSER_FLAGS = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;

// Passed through lParam; it lives on ShowLicenseDialog's stack for the whole modal dialog.
struct LicenseRequest {
    const char* caption;
    const char* text;
};

// Ends with 1 for Accept and 0 for IDCANCEL or the Decline button; every message is passed to
// LocalizeDialog first.
INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    LocalizeDialog(dialog, message, "LICENSEDLG");
    if (message == WM_INITDIALOG) {
        // Used only during initialization, so it is not stored in the window.
        const LicenseRequest* request = (const LicenseRequest*)lParam;
        if (gWin32FrontEnd.appBitmap != nullptr)
            SendDlgItemMessageA(dialog, ID_LICENSE_PICTURE, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)gWin32FrontEnd.appBitmap);
        if (gWin32FrontEnd.appIcon != nullptr)
            SendMessageA(dialog, WM_SETICON, ICON_BIG, (LPARAM)gWin32FrontEnd.appIcon);
        // A plain edit control ignores both; a rich-edit one would otherwise stop at 32 KiB.
        SendDlgItemMessageA(dialog, ID_LICENSE_TEXT, EM_EXLIMITTEXT, 0, 65536);
        // Gives the text area the button-face background.
        SendDlgItemMessageA(dialog, ID_LICENSE_TEXT, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_BTNFACE));
        if (request->caption != nullptr && request->caption[0] != 0)
            SetWindowTextA(dialog, request->caption);
        // The license view renders the text into the text area control.
        gUi.licenseView->ShowHtmlText(gUi.instance, GetDlgItem(dialog, ID_LICENSE_TEXT), request->text);
        // Focus on Accept: the text area would otherwise start with the whole text selected.
        SetFocus(GetDlgItem(dialog, IDOK));
        // FALSE because focus was set here; TRUE would let the dialog manager move it to its
        // default control.
        return FALSE;
    }
    // The license view is hidden before the dialog ends.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        gUi.licenseView->HideHtmlWindow();
        EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
        return TRUE;
    }
    return FALSE;
}

// answer is written only on OK; capacity is the caller's buffer size.
struct PasswordRequest {
    const char* name;
    char* answer;
    int capacity;
};

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    LocalizeDialog(dialog, message, "GETPASSWORD1");
    if (message == WM_INITDIALOG) {
        // Keeps the request so the WM_COMMAND handler can reach it.
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        const PasswordRequest* request = (const PasswordRequest*)lParam;
        SetDlgItemTextA(dialog, ID_PASSWORD_NAME, request->name);
        SendDlgItemMessageA(dialog, ID_PASSWORD_EDIT, EM_LIMITTEXT, PASSWORD_FIELD_LIMIT, 0);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        PasswordRequest* request = (PasswordRequest*)GetWindowLongPtrA(dialog, DWLP_USER);
        // The smaller of the caller's capacity and PASSWORD_CAPACITY; GetDlgItemTextA copies at
        // most one less, plus the terminator.
        int capacity = request->capacity < PASSWORD_CAPACITY ? request->capacity : PASSWORD_CAPACITY;
        GetDlgItemTextA(dialog, ID_PASSWORD_EDIT, request->answer, capacity);
        // The edit control's copy goes with the dialog; clear it first.
        SetDlgItemTextA(dialog, ID_PASSWORD_EDIT, "");
        EndDialog(dialog, 1);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        // Cancel leaves answer as the empty string ShowPasswordDialog put there.
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

// lParam is the PATH_CAPACITY answer buffer of ShowNextVolumeDialog, kept for the OK handler.
INT_PTR CALLBACK NextVolumeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    LocalizeDialog(dialog, message, "ASKNEXTVOL");
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        SetDlgItemTextA(dialog, ID_VOLUME_PATH, (const char*)lParam);
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam)) {
    case ID_VOLUME_BROWSE: {
        // Start from what the field holds now, which the user may have edited.
        char path[PATH_CAPACITY];
        GetDlgItemTextA(dialog, ID_VOLUME_PATH, path, sizeof path);
        char filterName[PATH_CAPACITY];
        // NamePart points into path, which ChooseFile overwrites, so the name is copied out first
        // to serve as the filter.
        snprintf(filterName, sizeof filterName, "%s", NamePart(path));
        // On cancel the field keeps what it held.
        if (ChooseFile(dialog, MessageText(MSG_NEXT_VOLUME), path, false, filterName))
            SetDlgItemTextA(dialog, ID_VOLUME_PATH, path);
        return TRUE;
    }
    case IDOK: {
        char* answer = (char*)GetWindowLongPtrA(dialog, DWLP_USER);
        // The answer buffer is PATH_CAPACITY bytes, so the field's text is cut to fit it.
        GetDlgItemTextA(dialog, ID_VOLUME_PATH, answer, PATH_CAPACITY);
        EndDialog(dialog, 1);
        return TRUE;
    }
    case IDCANCEL:
        EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

// "name\0name\0All files\0*\0\0"; the pieces are cut so that the list always fits.
void BuildFilterList(char* list, size_t capacity, const char* filterName) {
    // n counts the bytes written so far, terminators included.
    size_t n = 0;
    const char* pieces[4] = {filterName, filterName, MessageText(MSG_ALL_FILES), "*"};
    // Without a filter name only the last two pieces are written: the all-files name and "*".
    for (int i = filterName != nullptr ? 0 : 2; i < 4; i++) {
        size_t length = strlen(pieces[i]);
        // Each piece needs its terminator and room for the final one; a piece that would not fit
        // is cut, e.g. capacity 100, n 90, length 20 gives length 7, n ends at 98 and the closing
        // terminator at 98.
        if (n + length + 2 >= capacity)
            length = capacity - n - 3;
        memcpy(list + n, pieces[i], length);
        n += length;
        list[n++] = 0;
    }
    // The second terminator after the last piece closes the list.
    list[n] = 0;
}

}  // namespace

bool ShowLicenseDialog(const char* caption, const char* text) {
    LicenseRequest request = {caption, text};
    // DialogBoxParamA returns -1 when the dialog cannot be created, so only an explicit Accept
    // gives true.
    return DialogBoxParamA(gUi.instance, "LICENSEDLG", nullptr, LicenseDialogProc, (LPARAM)&request) == 1;
}

bool ShowPasswordDialog(HWND owner, const char* name, char* answer, int capacity) {
    PasswordRequest request = {name, answer, capacity};
    // Cleared first so Cancel, or a dialog that never opens, leaves an empty answer.
    answer[0] = 0;
    return DialogBoxParamA(gUi.instance, "GETPASSWORD1", owner, PasswordDialogProc, (LPARAM)&request) == 1;
}

bool ShowNextVolumeDialog(HWND owner, char* path, int capacity) {
    // The dialog works on a PATH_CAPACITY copy, so its PATH_CAPACITY read never runs past a
    // smaller caller buffer and path stays unchanged on cancel.
    char answer[PATH_CAPACITY];
    snprintf(answer, sizeof answer, "%s", path);
    if (DialogBoxParamA(gUi.instance, "ASKNEXTVOL", owner, NextVolumeDialogProc, (LPARAM)answer) != 1)
        return false;
    // Copied back cut to the caller's capacity.
    snprintf(path, (size_t)capacity, "%s", answer);
    return true;
}

bool ChooseFile(HWND owner, const char* title, char* path, bool save, const char* filterName) {
    // Room for two copies of a PATH_CAPACITY filter name plus 300 bytes for the all-files name and
    // terminators.
    char filters[2 * PATH_CAPACITY + 300];
    BuildFilterList(filters, sizeof filters, filterName);
    OPENFILENAMEA chooser;
    memset(&chooser, 0, sizeof chooser);
    // The short record without the Windows 2000 fields, which every system accepts.
    chooser.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    chooser.hwndOwner = owner;
    chooser.hInstance = gUi.instance;
    chooser.lpstrFilter = filters;
    chooser.lpstrFile = path;
    // path must therefore hold PATH_CAPACITY bytes.
    chooser.nMaxFile = PATH_CAPACITY;
    chooser.lpstrTitle = title;
    chooser.Flags = CHOOSER_FLAGS;
    char folder[PATH_CAPACITY];
    // A bare name has no folder to start from, so the chooser opens in the current directory.
    if (NamePart(path) == path && GetCurrentDirectoryA(sizeof folder, folder) > 0)
        chooser.lpstrInitialDir = folder;
    BOOL chosen = save ? GetSaveFileNameA(&chooser) : GetOpenFileNameA(&chooser);
    // When the chooser rejects the initial name, it is cleared and the chooser is opened once
    // more.
    if (!chosen && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
        path[0] = 0;
        chosen = save ? GetSaveFileNameA(&chooser) : GetOpenFileNameA(&chooser);
    }
    return chosen != FALSE;
}
