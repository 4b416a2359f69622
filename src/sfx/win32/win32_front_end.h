// The Windows module's front end: the log and progress bar of the start dialog, the prompts as
// modal dialogs owned by it, message boxes, and the wait for "Close" after a fatal error.
#pragma once
#include <windows.h>

#include "run/front_end.h"

class Win32FrontEnd : public FrontEnd {
public:
    void LogLine(bool isError, const char* text) override;
    void ShowProgress(int percent) override;
    void PumpOneMessage() override;
    bool AskPassword(int kind, const char* name, char* answer, int capacity) override;
    bool AskNextVolume(char* path, int capacity) override;
    char AskReplace(char* name, int capacity, uint32_t newSize, uint32_t newDosTime) override;
    bool ConfirmWriteRetry(const char* message) override;
    void ShowMessage(const char* caption, const char* text) override;
    void FinishFatal() override;
    bool AskLicense(const char* caption, const char* text) override;
    bool AskYesNo(const char* title, const char* question) override;

    HWND mainWindow = nullptr;       // the start dialog, or null
    HANDLE elevatedChild = nullptr;  // the copy started with raised rights, which installs
    HICON appIcon = nullptr;
    HBITMAP appBitmap = nullptr;
};

// The module's one front end.
extern Win32FrontEnd gWin32FrontEnd;
