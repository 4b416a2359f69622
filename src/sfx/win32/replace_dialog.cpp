// The replace question for an existing file, the rename dialog behind its "Rename" button, and
// the number format both size lines use. Answers for all files are kept in the settings, so
// later files are settled without asking.
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <string.h>

#include "platform/paths.h"
#include "run/messages.h"
#include "run/run_state.h"
#include "sfx/settings.h"
#include "sfx/win32/localization.h"
#include "sfx/win32/prompts.h"
#include "sfx/win32/win32_ui.h"

namespace {

// These are the EndDialog results; 0 and -1 are absent, so a dialog that fails to open falls to
// the default case of ShowReplaceDialog.
enum ReplaceAnswer {
    REPLACE_YES = 1,
    REPLACE_NO = 2,
    REPLACE_YES_TO_ALL = 3,
    REPLACE_RENAME = 4,
    REPLACE_CANCEL = 5,
    REPLACE_NO_TO_ALL = 6,
};

// Ids of the replace dialog's controls; ID_RENAME_OLD and ID_RENAME_NEW belong to the rename
// dialog.
const int ID_REPLACE_NAME = 101;
const int ID_EXISTING_ICON = 102;
const int ID_NEW_ICON = 103;
const int ID_EXISTING_SIZE = 104;
const int ID_NEW_SIZE = 105;
const int ID_EXISTING_TIME = 106;
const int ID_NEW_TIME = 107;
const int ID_RENAME_OLD = 101;
const int ID_RENAME_NEW = 102;
// The rename dialog has always taken at most 79 characters.
const int RENAME_TEXT_CAPACITY = 80;

// icon is obtained during initialization and destroyed by whichever button closes the dialog.
struct ReplaceRequest {
    const char* name;
    uint32_t newSize;
    uint32_t newDosTime;
    HICON icon;
};

struct ButtonAnswer {
    int id;
    int answer;
};

// IDCANCEL, sent by Escape or the close box, counts as Cancel like button 113.
const ButtonAnswer BUTTON_ANSWERS[] = {
    {108, REPLACE_YES},      {109, REPLACE_NO},    {111, REPLACE_YES_TO_ALL}, {110, REPLACE_RENAME},
    {113, REPLACE_CANCEL},   {IDCANCEL, REPLACE_CANCEL}, {112, REPLACE_NO_TO_ALL},
};

// Date and time in the user's locale without seconds; a part that cannot be formatted is left
// empty.
void ShowTime(HWND dialog, int id, const SYSTEMTIME& time) {
    char date[64], clock[64], line[256];
    if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, sizeof date) == 0)
        date[0] = 0;
    if (GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof clock) == 0)
        clock[0] = 0;
    // The line reads the localized "modified on" text, then the date, then the time.
    snprintf(line, sizeof line, "%s %s %s", MessageText(MSG_MODIFIED_ON), date, clock);
    SetDlgItemTextA(dialog, id, line);
}

// Shows e.g. 1234567 as "1,234,567" followed by the localized bytes text, with the user's
// separator.
void ShowSize(HWND dialog, int id, uint32_t size) {
    char number[32], line[128];
    FormatNumber(size, number);
    snprintf(line, sizeof line, "%s %s", number, MessageText(MSG_BYTES));
    SetDlgItemTextA(dialog, id, line);
}

void InitReplaceDialog(HWND dialog, ReplaceRequest* request) {
    char shown[PATH_CAPACITY];
    snprintf(shown, sizeof shown, "%s", request->name);
    // The name is shown, looked up by the shell and searched with backslashes.
    ForwardToBackSlashes(shown, nullptr, 0);
    SetDlgItemTextA(dialog, ID_REPLACE_NAME, shown);

    SHFILEINFOA info;
    memset(&info, 0, sizeof info);
    // SHGFI_ICON returns an icon owned by the caller; it is kept in the request so the closing
    // command can destroy it.
    SHGetFileInfoA(shown, 0, &info, sizeof info, SHGFI_ICON);
    request->icon = info.hIcon;
    SendDlgItemMessageA(dialog, ID_EXISTING_ICON, STM_SETICON, (WPARAM)request->icon, 0);

    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(shown, &found);
    // Without the existing file, no times or sizes are filled in, not even the new file's.
    if (search == INVALID_HANDLE_VALUE)
        return;
    // Only the first match's data is used, so the search handle is closed at once.
    FindClose(search);
    bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

    FILETIME local;
    SYSTEMTIME time;
    if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &time))
        ShowTime(dialog, ID_EXISTING_TIME, time);
    if (!isFolder)
        ShowSize(dialog, ID_EXISTING_SIZE, found.nFileSizeLow);
    // Both icon controls show the same icon, which is destroyed once when the dialog closes.
    SendDlgItemMessageA(dialog, ID_NEW_ICON, STM_SETICON, (WPARAM)request->icon, 0);

    // Archived times are local already; no time-zone conversion.
    FILETIME newTime;
    // The high word of newDosTime is the DOS date, the low word the DOS time.
    if (DosDateTimeToFileTime(HIWORD(request->newDosTime), LOWORD(request->newDosTime), &newTime) &&
        FileTimeToSystemTime(&newTime, &time))
        ShowTime(dialog, ID_NEW_TIME, time);
    // For a folder the new size is shown only when it is nonzero.
    if (!isFolder || request->newSize != 0)
        ShowSize(dialog, ID_NEW_SIZE, request->newSize);
}

INT_PTR CALLBACK ReplaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    LocalizeDialog(dialog, message, "REPLACEFILEDLG");
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        InitReplaceDialog(dialog, (ReplaceRequest*)lParam);
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    // The first table entry whose id matches the command ends the dialog; other commands fall
    // through unhandled.
    for (const ButtonAnswer& button : BUTTON_ANSWERS) {
        if (button.id != LOWORD(wParam))
            continue;
        ReplaceRequest* request = (ReplaceRequest*)GetWindowLongPtrA(dialog, DWLP_USER);
        // Cleared after destroying so the icon is never destroyed twice.
        if (request->icon != nullptr) {
            DestroyIcon(request->icon);
            request->icon = nullptr;
        }
        EndDialog(dialog, button.answer);
        return TRUE;
    }
    return FALSE;
}

struct RenameRequest {
    char* name;
    int capacity;
};

INT_PTR CALLBACK RenameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    LocalizeDialog(dialog, message, "RENAMEDLG");
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        const RenameRequest* request = (const RenameRequest*)lParam;
        SetDlgItemTextA(dialog, ID_RENAME_OLD, request->name);
        // Both fields start with the current name; the new-name field is then edited.
        SetDlgItemTextA(dialog, ID_RENAME_NEW, request->name);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        RenameRequest* request = (RenameRequest*)GetWindowLongPtrA(dialog, DWLP_USER);
        // The smaller of the caller's capacity and 80; WM_GETTEXT copies at most capacity - 1
        // characters, e.g. capacity 1024 gives at most 79 characters.
        int capacity = request->capacity < RENAME_TEXT_CAPACITY ? request->capacity : RENAME_TEXT_CAPACITY;
        SendDlgItemMessageA(dialog, ID_RENAME_NEW, WM_GETTEXT, (WPARAM)capacity, (LPARAM)request->name);
        EndDialog(dialog, 1);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

// True only for OK; name then holds the new name.
bool ShowRenameDialog(HWND owner, char* name, int capacity) {
    RenameRequest request = {name, capacity};
    return DialogBoxParamA(gUi.instance, "RENAMEDLG", owner, RenameDialogProc, (LPARAM)&request) == 1;
}

}  // namespace

char ShowReplaceDialog(HWND owner, char* name, int capacity, uint32_t newSize, uint32_t newDosTime) {
    // Only a Rename whose rename dialog was cancelled shows the question again.
    for (;;) {
        // Rebuilt each round so the icon starts null and the name shown is the current one.
        ReplaceRequest request = {name, newSize, newDosTime, nullptr};
        INT_PTR answer = DialogBoxParamA(gUi.instance, "REPLACEFILEDLG", owner, ReplaceDialogProc, (LPARAM)&request);
        switch (answer) {
        case REPLACE_YES:
        case REPLACE_YES_TO_ALL:
            // Replacing removes the old file through a handle on it, read-only or not; clearing
            // the attribute here by name would pass it on to whatever a planted link points to.
            return answer == REPLACE_YES_TO_ALL ? 'A' : 'Y';
        case REPLACE_NO:
            return 'N';
        case REPLACE_NO_TO_ALL:
            return 'L';
        case REPLACE_CANCEL:
            // The stop request is raised before 'C' is returned.
            RequestStop();
            return 'C';
        case REPLACE_RENAME:
            if (ShowRenameDialog(owner, name, capacity))
                return 'R';
            break;  // ask again
        default:
            // The dialog could not be shown: keep the existing file.
            return 'N';
        }
    }
}

void FormatNumber(uint32_t value, char* out) {
    // Read once per process; only the separator's first byte is kept, and the second byte stays
    // the terminator.
    static char separator[2];
    static bool separatorRead = false;
    if (!separatorRead) {
        char text[8];
        if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, text, sizeof text) > 0)
            separator[0] = text[0];
        separatorRead = true;
    }
    char digits[16];
    // GetNumberFormatA takes the number as a digit string.
    snprintf(digits, sizeof digits, "%u", (unsigned)value);
    NUMBERFMTA format;
    // No decimals and groups of three digits, so 4294967295 becomes 4,294,967,295 with ',' as
    // separator, 13 characters, within the 20 bytes of out.
    format.NumDigits = 0;
    format.LeadingZero = 0;
    format.Grouping = 3;
    format.lpDecimalSep = (char*)".";
    format.lpThousandSep = separator;
    format.NegativeOrder = 0;
    // If formatting fails, the plain digits are used.
    if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, &format, out, 20) == 0)
        snprintf(out, 20, "%s", digits);
}
