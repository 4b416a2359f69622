// The log in the start dialog. Lines go to the end whatever the user selected; error lines get
// their own character format and the format is put back afterwards, so the next information
// line is plain again.
#include "sfx/win32/log_window.h"

#include <richedit.h>
#include <string.h>

#include "sfx/win32/win32_ui.h"

namespace {

// Larger than LOG_TEXT_LIMIT, so the control clamps this position to the text length and the
// selection collapses at the end of the text.
const LPARAM END_OF_TEXT = 100000000;
const COLORREF ERROR_COLOR = RGB(160, 0, 0);
// 4 MiB of text, passed to EM_EXLIMITTEXT so that a long run's log keeps growing.
const LPARAM LOG_TEXT_LIMIT = 4194304;

// Set only when the rich-edit control replaced the template's control; chooses between formatted
// and plain appending.
bool richEditInUse = false;
// Set by the first appended line; after that the welcome view stays hidden and the area is never
// cleared again.
bool logShown = false;

// Collapses the selection at the end, so EM_REPLACESEL inserts there instead of overwriting
// whatever the user selected.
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
    // Child windows are placed in the parent's client coordinates, so the screen rectangle is
    // mapped as its two corner points.
    MapWindowPoints(nullptr, dialog, (POINT*)&area, 2);
    DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL |
                  ES_READONLY;
    HWND log = CreateWindowExA(0, "RichEdit", "", style, area.left, area.top, area.right - area.left + 1,
                               area.bottom - area.top + 1, dialog, (HMENU)(INT_PTR)ID_TEXT_AREA, instance, nullptr);
    if (log == nullptr)
        return;  // the plain edit control of the template serves as the log
    // Placing the new control right after the old one in z-order keeps its tab position, before
    // the old control is destroyed.
    SetWindowPos(log, old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    DestroyWindow(old);
    // Uses the dialog's font so the log matches the template.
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
    // Only on the first line: hide the welcome view, show the control and clear what it held.
    if (!logShown) {
        if (gUi.startView != nullptr)
            gUi.startView->HideHtmlWindow();
        ShowWindow(log, SW_SHOW);
        SetWindowTextA(log, "");
        logShown = true;
    }
    MoveCaretToEnd(log);
    // A plain edit control gets no formatting: the text, then the line break.
    if (!richEditInUse) {
        SendMessageA(log, EM_REPLACESEL, FALSE, (LPARAM)text);
        SendMessageA(log, EM_REPLACESEL, FALSE, (LPARAM) "\r\n");
        return;
    }
    CHARFORMATA format;
    memset(&format, 0, sizeof format);
    format.cbSize = sizeof format;
    // Starts from the default format, so face and size stay; the mask limits what the selection
    // change touches.
    SendMessageA(log, EM_GETCHARFORMAT, SCF_DEFAULT, (LPARAM)&format);
    format.dwMask = CFM_BOLD;
    format.bPitchAndFamily = 0;
    if (isError) {
        // Auto color must be off or crTextColor is ignored; error lines become bold dark red.
        format.dwEffects &= ~CFE_AUTOCOLOR;
        format.dwEffects |= CFE_BOLD;
        format.crTextColor = ERROR_COLOR;
        format.dwMask |= CFM_COLOR;
    }
    // With a collapsed selection this sets the format the next inserted text takes.
    SendMessageA(log, EM_SETCHARFORMAT, SCF_SELECTION, (LPARAM)&format);
    SendMessageA(log, EM_REPLACESEL, FALSE, (LPARAM)text);
    MoveCaretToEnd(log);
    if (isError) {
        // Restores auto color and regular weight before the line break, so the next line starts
        // plain.
        format.dwEffects |= CFE_AUTOCOLOR;
        format.dwEffects &= ~CFE_BOLD;
        SendMessageA(log, EM_SETCHARFORMAT, SCF_SELECTION, (LPARAM)&format);
    }
    SendMessageA(log, EM_REPLACESEL, FALSE, (LPARAM) "\r\n");
}

bool LogShown() {
    return logShown;
}
