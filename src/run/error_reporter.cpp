// The process exit code and its priority rule, the log lines, the report operations for file
// failures and the fault handler built on them. Fatal reports end the process through AbortRun.
#include "run/error_reporter.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/disk_file.h"
#include "run/front_end.h"
#include "run/messages.h"

namespace {

const int LOG_LINE_CAPACITY = 1024;
const int REPORT_CAPACITY = 4096;
const int RETRY_TEXT_CAPACITY = 1280;

// vsnprintf treats a null %s argument as undefined behaviour; callers pass names that may
// be missing, so they go through this.
const char* TextOrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

void FormatInto(char* buffer, int capacity, const char* format, va_list args) {
    int written = vsnprintf(buffer, (size_t)capacity, format, args);
    if (written < 0)
        buffer[0] = 0;
    buffer[capacity - 1] = 0;
}

FatalCleanup gFatalCleanup = nullptr;

// The platform's faults, reported and ended the way the run reports its own failures.
class RunFaultHandler : public FaultHandler {
public:
    void OutOfMemory() override { ReportOutOfMemory(); }
    void CannotOpen(const char* name) override { ReportCannotOpen(nullptr, name); }
    void CannotCreate(const char* name) override {
        RaiseExitCode(EXITCODE_NO_CREATE);
        ReportCannotCreate(nullptr, name);
    }
    void ReadFailed(const char* name) override { AbortOnReadFailure(name); }
    void WriteFailed(const char* name) override { AbortOnWriteFailure(nullptr, name); }
    void SeekFailed(const char* name) override { AbortOnSeekFailure(name); }
    void CloseFailed(const char* name) override { AbortOnCloseFailure(name); }
    bool RetryWrite(const char* name) override { return ConfirmWriteRetry(name); }
};

RunFaultHandler gRunFaultHandler;

}  // namespace

void InstallRunFaultHandler() {
    SetFaultHandler(&gRunFaultHandler);
}

void SetFatalCleanup(FatalCleanup cleanup) {
    gFatalCleanup = cleanup;
}

void RaiseExitCode(int code) {
    int32_t& current = gRun.exitCode;
    if (code == EXITCODE_MINOR || code == EXITCODE_BREAK) {
        if (current == EXITCODE_DONE)
            current = code;
    } else if (code == EXITCODE_STOPPED) {
        if (current == EXITCODE_DONE || current == EXITCODE_MINOR)
            current = code;
    } else {
        current = code;
    }
}

int SummaryMessageId(int exitCode) {
    if (exitCode == EXITCODE_NO_CREATE)
        return MSG_CREATE_FAILED_SUMMARY;
    if (exitCode == EXITCODE_DAMAGED)
        return MSG_CORRUPT_FILES_SUMMARY;
    return MSG_ERRORS_SUMMARY;
}

void AbortRun(int code) {
    RaiseExitCode(code);
    // Partly written outputs must not survive the run; closing also releases the archive.
    CloseAllRegistered();
    gRun.runFinished = true;
    gRun.installRunning = false;
    gRun.fatalStop = true;
    CurrentFrontEnd()->FinishFatal();
    if (gFatalCleanup != nullptr)
        gFatalCleanup();
    exit(gRun.exitCode);
}

void WriteLogLine(bool isError, const char* text) {
    gRun.logStarted = true;
    CurrentFrontEnd()->LogLine(isError, TextOrEmpty(text));
}

void AppendInfoLine(const char* format, ...) {
    if (format == nullptr || format[0] == 0)
        return;
    char line[LOG_LINE_CAPACITY];
    va_list args;
    va_start(args, format);
    FormatInto(line, LOG_LINE_CAPACITY, format, args);
    va_end(args);
    WriteLogLine(false, line);
}

void AppendErrorLine(const char* format, ...) {
    if (format == nullptr) {
        gRun.errorCount++;
        return;
    }
    if (format[0] == 0)
        return;
    char line[LOG_LINE_CAPACITY];
    va_list args;
    va_start(args, format);
    FormatInto(line, LOG_LINE_CAPACITY, format, args);
    va_end(args);
    WriteLogLine(true, line);
    gRun.errorCount++;
}

void ReportMessage(const char* archiveName, const char* format, ...) {
    (void)archiveName;  // accepted for the callers' symmetry; only the text is shown
    // Once a stop was asked, the failures it causes are not worth a line each.
    if (gRun.cancelState != CANCEL_NONE || format == nullptr || format[0] == 0)
        return;
    // Logging may touch the system (a window, a terminal); keep the error the caller saw.
    int savedError = errno;
    char text[REPORT_CAPACITY];
    va_list args;
    va_start(args, format);
    FormatInto(text, REPORT_CAPACITY, format, args);
    va_end(args);
    AppendErrorLine("%s", text);
    if (savedError != 0)
        errno = savedError;
}

void ReportOutOfMemory() {
    AppendErrorLine(MessageText(MSG_NO_MEMORY));
    AbortRun(EXITCODE_NO_MEMORY);
}

namespace {

// On POSIX a failure's message ends with the system's reason; the Windows texts stay as they are.
void ReportWithReason(const char* archiveName, int id, const char* name) {
#ifndef _WIN32
    int reason = errno;
    if (reason != 0) {
        char format[MESSAGE_CAPACITY + 8];
        snprintf(format, sizeof format, "%s: %%s", MessageText(id));
        ReportMessage(archiveName, format, TextOrEmpty(name), strerror(reason));
        return;
    }
#endif
    ReportMessage(archiveName, MessageText(id), TextOrEmpty(name));
}

}  // namespace

void ReportCannotOpen(const char* archiveName, const char* name) {
    ReportWithReason(archiveName, MSG_CANNOT_OPEN, name);
}

void ReportCannotCreate(const char* archiveName, const char* name) {
    ReportWithReason(archiveName, MSG_CANNOT_CREATE, name);
}

void ReportCannotCreateFolder(const char* archiveName, const char* name) {
    ReportWithReason(archiveName, MSG_CANNOT_CREATE_FOLDER, name);
}

void ReportReadFailure(const char* archiveName, const char* name) {
    ReportWithReason(archiveName, MSG_READ_ERROR, name);
}

void ReportWriteFailure(const char* archiveName, const char* name) {
    ReportWithReason(archiveName, MSG_WRITE_ERROR, name);
}

void AbortOnCloseFailure(const char* name) {
    (void)name;  // the close message does not name the file
    ReportMessage(nullptr, "%s", MessageText(MSG_CLOSE_ERROR));
    AbortRun(EXITCODE_STOPPED);
}

void AbortOnReadFailure(const char* name) {
    ReportReadFailure(nullptr, name);
    AbortRun(EXITCODE_STOPPED);
}

void AbortOnWriteFailure(const char* archiveName, const char* name) {
    ReportWriteFailure(archiveName, name);
    AbortRun(EXITCODE_DISK_WRITE);
}

void AbortOnSeekFailure(const char* name) {
    ReportMessage(nullptr, MessageText(MSG_SEEK_ERROR), TextOrEmpty(name));
    AbortRun(EXITCODE_STOPPED);
}

bool ConfirmWriteRetry(const char* name) {
    char text[RETRY_TEXT_CAPACITY];
    snprintf(text, sizeof text, MessageText(MSG_WRITE_ERROR), TextOrEmpty(name));
    int savedError = errno;
    bool retry = CurrentFrontEnd()->ConfirmWriteRetry(text);
    errno = savedError;
    return retry;
}
