// Exit code priority, the log and the report operations for file failures.
// Reports either return to the caller or end the process through AbortRun.
#pragma once
#include <stdint.h>

enum ExitCode {
    EXITCODE_DONE = 0,
    EXITCODE_MINOR = 1,
    EXITCODE_STOPPED = 2,
    EXITCODE_DAMAGED = 3,
    EXITCODE_DISK_WRITE = 5,
    EXITCODE_NO_ARCHIVE = 6,
    EXITCODE_NO_MEMORY = 8,
    EXITCODE_NO_CREATE = 9,
    EXITCODE_BREAK = 255,
};

struct ErrorReporter {
    int32_t exitCode;
};
extern ErrorReporter gErrorReporter;

// 1 and 255 only replace 0; 2 replaces 0 and 1; every other code always replaces.
void RaiseExitCode(int code);
// Closes every registered file (deleting unfinished outputs), lets the front end finish,
// and ends the process. Does not return.
[[noreturn]] void AbortRun(int code);
// The message id of the end-of-Install summary for an exit code (131, 132 or 127).
int SummaryMessageId(int exitCode);

void WriteLogLine(bool isError, const char* text);
void AppendInfoLine(const char* format, ...);
// Null format: count one error without a line. Empty format: nothing.
void AppendErrorLine(const char* format, ...);
// The common path of failure messages; silent once a stop was asked or with an empty format.
void ReportMessage(const char* archiveName, const char* format, ...);

[[noreturn]] void ReportOutOfMemory();
void ReportCannotOpen(const char* archiveName, const char* name);
void ReportCannotCreate(const char* archiveName, const char* name);
void ReportCannotCreateFolder(const char* archiveName, const char* name);
void ReportReadFailure(const char* archiveName, const char* name);
void ReportWriteFailure(const char* archiveName, const char* name);
[[noreturn]] void AbortOnCloseFailure(const char* name);
[[noreturn]] void AbortOnReadFailure(const char* name);
[[noreturn]] void AbortOnWriteFailure(const char* archiveName, const char* name);
[[noreturn]] void AbortOnSeekFailure(const char* name);
// True when the user chose Retry.
bool ConfirmWriteRetry(const char* name);

// Removes the temporary folder of a TempMode run, if one is in use (the run's own code).
void RemoveTempFolderIfAny();
