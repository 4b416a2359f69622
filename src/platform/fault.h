// The failures the lower layers cannot hand back to their caller (out of memory, a file that
// cannot be opened, created, read, written, positioned or closed) go through one process-wide
// handler that the program installs; until it does, a default closes every registered file.
#pragma once

// The process exit codes of the module and of zep extract/test.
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

// The handler a program installs. The fatal calls (OutOfMemory and the *Failed ones) should
// end the process; if one returns, the default ending follows anyway.
class FaultHandler {
public:
    virtual ~FaultHandler() {}
    virtual void OutOfMemory() = 0;
    virtual void CannotOpen(const char* name) = 0;    // the caller goes on
    virtual void CannotCreate(const char* name) = 0;  // the caller goes on
    virtual void ReadFailed(const char* name) = 0;
    virtual void WriteFailed(const char* name) = 0;
    virtual void SeekFailed(const char* name) = 0;
    virtual void CloseFailed(const char* name) = 0;
    // After a failed write: true to write the same bytes again.
    virtual bool RetryWrite(const char* name) = 0;
};

// Null restores the default: nothing is reported, files cannot be retried, and a fatal failure
// closes every registered file (deleting unfinished outputs) and exits with its code (out of
// memory 8, write 5, read, seek and close 2).
void SetFaultHandler(FaultHandler* handler);

[[noreturn]] void FaultOutOfMemory();
void FaultCannotOpen(const char* name);
void FaultCannotCreate(const char* name);
[[noreturn]] void FaultReadFailed(const char* name);
[[noreturn]] void FaultWriteFailed(const char* name);
[[noreturn]] void FaultSeekFailed(const char* name);
[[noreturn]] void FaultCloseFailed(const char* name);
bool FaultRetryWrite(const char* name);
