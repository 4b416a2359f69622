// Without the start dialog every report has nowhere to show; the run's outcome is its exit code.
#include "sfx/win32/win32_front_end.h"

#include <windows.h>

#include "sfx/settings.h"

void Win32FrontEnd::LogLine(bool isError, const char* text) {
    if (isError)
        OutputDebugStringA(text);
}

void Win32FrontEnd::ShowProgress(int) {}

void Win32FrontEnd::PumpOneMessage() {
    MSG message;
    if (PeekMessageA(&message, NULL, 0, 0, PM_NOREMOVE) && GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

bool Win32FrontEnd::AskPassword(int, const char*, char*, int) {
    return false;
}

bool Win32FrontEnd::AskNextVolume(char*, int) {
    return false;
}

char Win32FrontEnd::AskReplace(char*, int, uint32_t, uint32_t) {
    return 'N';
}

bool Win32FrontEnd::ConfirmWriteRetry(const char*) {
    return false;
}

void Win32FrontEnd::ShowMessage(const char*, const char* text) {
    OutputDebugStringA(text);
}

void Win32FrontEnd::FinishFatal() {}
