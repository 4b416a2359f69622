// Exit code priority, the log and the report operations for file failures. Reports either
// return to the caller or end the process through AbortRun. The reporter is also the program's
// fault handler (platform/fault.h) once InstallRunFaultHandler has run.
#pragma once
#include <stdint.h>

#include "platform/fault.h"
#include "run/run_state.h"

// 1 and 255 only replace 0; 2 replaces 0 and 1; every other code always replaces.
void RaiseExitCode(int code);
// Closes every registered file (deleting unfinished outputs), runs the clean-up the run
// outline registered, lets the front end finish, and ends the process. Does not return.
[[noreturn]] void AbortRun(int code);
// Called by AbortRun before the process ends (the run outline removes its temporary folder
// here); null for none.
typedef void (*FatalCleanup)();
void SetFatalCleanup(FatalCleanup cleanup);
// Makes the reporter below the process's fault handler; every main calls it first.
void InstallRunFaultHandler();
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
