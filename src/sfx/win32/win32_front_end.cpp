// The seam's Windows side. Every window call that may run between a failing system call and
// its caller's error check keeps the thread's last error, so the check sees the right one.
#include "sfx/win32/win32_front_end.h"

#include <windows.h>
#include <commctrl.h>

#include "run/messages.h"
#include "sfx/win32/log_window.h"
#include "sfx/win32/prompts.h"
#include "sfx/win32/start_dialog.h"
#include "sfx/win32/win32_ui.h"

Win32FrontEnd gWin32FrontEnd;

namespace {

const int ID_PROGRESS = 104;

HWND MainWindow() {
    return gWin32FrontEnd.mainWindow;
}

}  // namespace

bool PumpOneWindowMessage() {
    MSG message;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE))
        return false;
    if (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return true;
}

void Win32FrontEnd::LogLine(bool isError, const char* text) {
    DWORD savedError = GetLastError();
    AppendLogLine(MainWindow(), isError, text);
    SetLastError(savedError);
}

void Win32FrontEnd::ShowProgress(int percent) {
    if (MainWindow() != nullptr)
        SendDlgItemMessageA(MainWindow(), ID_PROGRESS, PBM_SETPOS, (WPARAM)percent, 0);
}

void Win32FrontEnd::PumpOneMessage() {
    PumpOneWindowMessage();
}

bool Win32FrontEnd::AskPassword(int kind, const char* name, char* answer, int capacity) {
    HWND owner = MainWindow();
    // Archive passwords may be asked before anything is shown; a hidden owner would hide the
    // question from the taskbar.
    if (kind == PASSWORD_ARCHIVE && owner != nullptr && !IsWindowVisible(owner))
        owner = nullptr;
    return ShowPasswordDialog(owner, name, answer, capacity);
}

bool Win32FrontEnd::AskNextVolume(char* path, int capacity) {
    return ShowNextVolumeDialog(MainWindow(), path, capacity);
}

char Win32FrontEnd::AskReplace(char* name, int capacity, uint32_t newSize, uint32_t newDosTime) {
    return ShowReplaceDialog(MainWindow(), name, capacity, newSize, newDosTime);
}

bool Win32FrontEnd::ConfirmWriteRetry(const char* message) {
    DWORD savedError = GetLastError();
    bool retry = MessageBoxA(MainWindow(), message, MessageText(MSG_ERROR), MB_RETRYCANCEL | MB_ICONEXCLAMATION) ==
                 IDRETRY;
    SetLastError(savedError);
    return retry;
}

void Win32FrontEnd::ShowMessage(const char* caption, const char* text) {
    MessageBoxA(MainWindow(), text, caption, MB_OK | MB_ICONEXCLAMATION);
}

void Win32FrontEnd::FinishFatal() {
    FinishFatalRun();
}

bool Win32FrontEnd::AskLicense(const char* caption, const char* text) {
    return ShowLicenseDialog(caption, text);
}

bool Win32FrontEnd::AskYesNo(const char* title, const char* question) {
    return MessageBoxA(MainWindow(), question, title, MB_YESNO | MB_ICONQUESTION) == IDYES;
}
