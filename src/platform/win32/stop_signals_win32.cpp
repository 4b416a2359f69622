// Ctrl-C, Ctrl-Break and closing the console window as stop requests. The handler runs on a
// thread of its own; closing the window ends the process when the handler returns, so that
// one always takes the immediate path.
#include <windows.h>

#include "platform/stop_signals.h"

namespace {

volatile LONG gStopCount = 0;
StopAction gOnFirst = nullptr;
StopAction gOnRepeat = nullptr;
const char* gMessage = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    bool immediate = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (InterlockedIncrement(&gStopCount) == 1 && !immediate) {
        if (gOnFirst != nullptr)
            gOnFirst();
        return TRUE;
    }
    if (gOnRepeat != nullptr)
        gOnRepeat();
    if (gMessage != nullptr) {
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), gMessage, (DWORD)lstrlenA(gMessage), &written, nullptr);
    }
    ExitProcess(STOP_EXIT_CODE);
    return TRUE;
}

}  // namespace

void CatchStopRequests(StopAction onFirst, StopAction onRepeat, const char* message) {
    gOnFirst = onFirst;
    gOnRepeat = onRepeat;
    gMessage = message;
    gStopCount = 0;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void ReleaseStopRequests() {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}
