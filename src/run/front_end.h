// The seam between the core and any user interface. The extraction, the reader and the
// error reporter reach the user only through these calls; the Win32 dialogs, the console
// and the scripted test front end implement them.
#pragma once
#include <stdint.h>

enum PasswordKind { PASSWORD_FILE = 1, PASSWORD_ARCHIVE = 2 };

class FrontEnd {
public:
    virtual ~FrontEnd() {}
    // One log line (information or error), without its line end.
    virtual void LogLine(bool isError, const char* text) = 0;
    // Progress as a percentage, 0 to 100.
    virtual void ShowProgress(int percent) = 0;
    // Handle at most one pending user-interface event; never waits.
    virtual void PumpOneMessage() = 0;
    // Fills answer (capacity bytes, zero-terminated); false when no password is given.
    virtual bool AskPassword(int kind, const char* name, char* answer, int capacity) = 0;
    // path holds the expected volume on entry and the one to try on return; false to give up.
    virtual bool AskNextVolume(char* path, int capacity) = 0;
    // Answer letter 'Y', 'N', 'A' (yes to all), 'L' (no to all), 'R' (name now holds the new
    // name) or 'C' (cancel the run). The "to all" answers are remembered by AskReplace below.
    virtual char AskReplace(char* name, int capacity, uint32_t newSize, uint32_t newDosTime) = 0;
    // True for Retry after a failed write.
    virtual bool ConfirmWriteRetry(const char* message) = 0;
    // A modal message (summary of the run, fatal errors); returns when acknowledged.
    virtual void ShowMessage(const char* caption, const char* text) = 0;
    // The fatal end of a run: show what happened and wait until the user closes it.
    virtual void FinishFatal() = 0;
    // The license text must be accepted before anything is installed; true when accepted.
    virtual bool AskLicense(const char* caption, const char* text) {
        (void)caption;
        (void)text;
        return false;
    }
    // A yes/no question (the script's TempMode question); true for yes.
    virtual bool AskYesNo(const char* title, const char* question) {
        (void)title;
        (void)question;
        return false;
    }
};

// The front end in use; a silent one that answers every question with "no" until set.
FrontEnd* CurrentFrontEnd();
void SetFrontEnd(FrontEnd* frontEnd);

// The plain calls the core makes (they forward to the current front end and apply the
// shared rules: stop requests, the progress percentage, the remembered answers).
bool ReportFileStart(const char* name, bool skipping);  // true: go on
void ReportProgress(int64_t total, int64_t position);
int ProgressPercent(int64_t total, int64_t position);
void PumpOneMessage();
bool AskPassword(int kind, const char* name, char* answer, int capacity);
bool AskNextVolume(char* path, int capacity);
// 'Y', 'N', 'R' or 'C': a "to all" answer, given now or earlier, comes back as 'Y' or 'N'.
char AskReplace(char* name, int capacity, uint32_t newSize, uint32_t newDosTime);
// Once 100 ms have passed since the first call: ends the run when a stop was asked, and
// handles one pending user-interface event.
void PollRun();
