// Shared pieces of the fuzz targets: a front end that stays silent and answers nothing, a way
// back from AbortRun (which ends the process in real runs), and the input written to a file
// for the targets that read archives through DiskFile.
#pragma once
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/disk_file.h"
#include "run/error_reporter.h"
#include "run/front_end.h"
#include "run/run_state.h"

// AbortRun calls FinishFatal just before exit(); the fuzz front end jumps back to the target
// from there. Frames between are left without their destructors, so each target keeps what
// it owns reachable from outside those frames and releases it after the jump.
inline jmp_buf gFuzzAbortJump;
inline bool gFuzzAbortArmed = false;

class FuzzFrontEnd : public FrontEnd {
public:
    void LogLine(bool, const char*) override {}
    void ShowProgress(int) override {}
    void PumpOneMessage() override {}
    bool AskPassword(int, const char*, char*, int) override { return false; }
    bool AskNextVolume(char*, int) override { return false; }
    char AskReplace(char*, int, uint32_t, uint32_t) override { return 'N'; }
    bool ConfirmWriteRetry(const char*) override { return false; }
    void ShowMessage(const char*, const char*) override {}
    void FinishFatal() override {
        if (!gFuzzAbortArmed)
            abort();  // a fatal end outside a guarded call is a finding of its own
        gFuzzAbortArmed = false;
        longjmp(gFuzzAbortJump, 1);
    }
};

inline FuzzFrontEnd gFuzzFrontEnd;

// The run state a fatal end or a finished run leaves behind; every input starts clean. File
// failures go to the run's reporter, as in the programs.
inline void ResetFuzzRun(const char* password) {
    InstallRunFaultHandler();
    ResetRunState();
    gRun.neverOverwrite = true;
    snprintf(gRun.passwordArg, sizeof gRun.passwordArg, "%s", password);
    SetFrontEnd(&gFuzzFrontEnd);
}

// After a jump out of AbortRun, files that failed to close may still sit in the registry and
// point into frames that no longer exist.
inline void ForgetRegisteredFiles() {
    for (int i = 0; i < OPEN_FILE_SLOTS; i++)
        gOpenFileRegistry.slots[i] = nullptr;
    gOpenFileRegistry.closingAllDepth = 0;
}

// One private folder per process (tmpfs when there is one) holding the current input; it
// goes when the process ends normally.
inline char gFuzzFolder[256];
inline char gFuzzPath[512];

inline void RemoveFuzzFolder() {
    unlink(gFuzzPath);
    rmdir(gFuzzFolder);
}

inline const char* FuzzInputPath(const char* fileName) {
    if (gFuzzFolder[0] == 0) {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        snprintf(gFuzzFolder, sizeof gFuzzFolder, "%s/zep-fuzz-XXXXXX", base);
        if (mkdtemp(gFuzzFolder) == nullptr)
            abort();
        atexit(RemoveFuzzFolder);
    }
    snprintf(gFuzzPath, sizeof gFuzzPath, "%s/%s", gFuzzFolder, fileName);
    return gFuzzPath;
}

inline bool WriteFuzzInput(const char* path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path, "wb");
    if (f == nullptr)
        return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}
