// The fault hook: forwards to the program's handler, and ends the process the default way
// when there is none or when a fatal call returns.
#include "platform/fault.h"

#include <stdlib.h>

#include "platform/disk_file.h"

namespace {

FaultHandler* gFaultHandler = nullptr;

[[noreturn]] void EndProcess(int code) {
    // Partly written outputs must not survive the process.
    CloseAllRegistered();
    exit(code);
}

}  // namespace

void SetFaultHandler(FaultHandler* handler) {
    gFaultHandler = handler;
}

void FaultOutOfMemory() {
    if (gFaultHandler != nullptr)
        gFaultHandler->OutOfMemory();
    EndProcess(EXITCODE_NO_MEMORY);
}

void FaultCannotOpen(const char* name) {
    if (gFaultHandler != nullptr)
        gFaultHandler->CannotOpen(name);
}

void FaultCannotCreate(const char* name) {
    if (gFaultHandler != nullptr)
        gFaultHandler->CannotCreate(name);
}

void FaultReadFailed(const char* name) {
    if (gFaultHandler != nullptr)
        gFaultHandler->ReadFailed(name);
    EndProcess(EXITCODE_STOPPED);
}

void FaultWriteFailed(const char* name) {
    if (gFaultHandler != nullptr)
        gFaultHandler->WriteFailed(name);
    EndProcess(EXITCODE_DISK_WRITE);
}

void FaultSeekFailed(const char* name) {
    if (gFaultHandler != nullptr)
        gFaultHandler->SeekFailed(name);
    EndProcess(EXITCODE_STOPPED);
}

void FaultCloseFailed(const char* name) {
    if (gFaultHandler != nullptr)
        gFaultHandler->CloseFailed(name);
    EndProcess(EXITCODE_STOPPED);
}

bool FaultRetryWrite(const char* name) {
    return gFaultHandler != nullptr && gFaultHandler->RetryWrite(name);
}
