// The log in the start dialog. Lines go to the end whatever the user selected; error lines get
// their own character format and the format is put back afterwards, so the next information
// line is plain again.
#include "sfx/win32/log_window.h"

#include <richedit.h>
#include <string.h>

#include "sfx/win32/win32_ui.h"

namespace {

const LPARAM END_OF_TEXT = 100000000;
const COLORREF ERROR_COLOR = RGB(160, 0, 0);
const LPARAM LOG_TEXT_LIMIT = 4194304;
const size_t LOG_LINE_CAPACITY = 1024;

bool richEditInUse = false;
bool logShown = false;

void MoveCaretToEnd(HWND log) {
    SendMessageA(log, EM_SETSEL, END_OF_TEXT, END_OF_TEXT);
}

}  // namespace

void ReplaceTextAreaWithRichEdit(HWND dialog, HINSTANCE instance) {
    HWND old = GetDlgItem(dialog, ID_TEXT_AREA);
    if (old == nullptr)
        return;
    RECT area;
    GetWindowRect(old, &area);
    MapWindowPoints(nullptr, dialog, (POINT*)&area, 2);
    DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL |
                  ES_READONLY;
    HWND log = CreateWindowExA(0, "RichEdit", "", style, area.left, area.top, area.right - area.left + 1,
                               area.bottom - area.top + 1, dialog, (HMENU)(INT_PTR)ID_TEXT_AREA, instance, nullptr);
    if (log == nullptr)
        return;  // the plain edit control of the template serves as the log
    SetWindowPos(log, old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    DestroyWindow(old);
    SendMessageA(log, WM_SETFONT, (WPARAM)SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
    SendMessageA(log, EM_EXLIMITTEXT, 0, LOG_TEXT_LIMIT);
    richEditInUse = true;
}

void AppendLogLine(HWND dialog, bool isError, const char* text) {
    if (dialog == nullptr)
        return;
    HWND log = GetDlgItem(dialog, ID_TEXT_AREA);
    if (log == nullptr)
        return;
    if (!logShown) {
        if (gUi.startView != nullptr)
            gUi.startView->HideHtmlWindow();
        ShowWindow(log, SW_SHOW);
        SetWindowTextA(log, "");
        logShown = true;
    }
    // A line and its line end go in with one insertion where the format allows: each insertion
    // makes the control lay out its text again, which is slow in long logs.
    char line[LOG_LINE_CAPACITY + 2];
    size_t length = strlen(text);
    if (length > LOG_LINE_CAPACITY - 1)
        length = LOG_LINE_CAPACITY - 1;
    memcpy(line, text, length);
    MoveCaretToEnd(log);
    if (!richEditInUse) {
        memcpy(line + length, "\r\n", 3);
        SendMessageA(log, EM_REPLACESEL, FALSE, (LPARAM)line);
        return;
    }
    CHARFORMATA format;
    memset(&format, 0, sizeof format);
    format.cbSize = sizeof format;
    SendMessageA(log, EM_GETCHARFORMAT, SCF_DEFAULT, (LPARAM)&format);
    format.dwMask = CFM_BOLD;
    format.bPitchAndFamily = 0;
    if (!isError) {
        SendMessageA(log, WM_SETREDRAW, FALSE, 0);
        SendMessageA(log, EM_SETCHARFORMAT, SCF_SELECTION, (LPARAM)&format);
        memcpy(line + length, "\r\n", 3);
        SendMessageA(log, EM_REPLACESEL, FALSE, (LPARAM)line);
        SendMessageA(log, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(log, nullptr, FALSE);
        return;
    }
    line[length] = 0;
    format.dwEffects &= ~CFE_AUTOCOLOR;
    format.dwEffects |= CFE_BOLD;
    format.crTextColor = ERROR_COLOR;
    format.dwMask |= CFM_COLOR;
    SendMessageA(log, EM_SETCHARFORMAT, SCF_SELECTION, (LPARAM)&format);
    SendMessageA(log, EM_REPLACESEL, FALSE, (LPARAM)line);
    MoveCaretToEnd(log);
    format.dwEffects |= CFE_AUTOCOLOR;
    format.dwEffects &= ~CFE_BOLD;
    SendMessageA(log, EM_SETCHARFORMAT, SCF_SELECTION, (LPARAM)&format);
    SendMessageA(log, EM_REPLACESEL, FALSE, (LPARAM) "\r\n");
}

bool LogShown() {
    return logShown;
}
