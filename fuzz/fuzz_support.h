// Shared pieces of the fuzz targets: a front end that stays silent and answers nothing, a way
// back from AbortRun (which ends the process in real runs), and the input served from memory
// to the targets that read archives through DiskFile.
#pragma once
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/disk_file.h"
#include "platform/memory_files.h"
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

// The archive the targets read: the input itself, held in memory under this name and read
// through DiskFile like any archive; no file is written.
inline const char* FUZZ_ARCHIVE_NAME = "input.zep";
inline MemoryFiles gFuzzFiles;

inline void ServeFuzzInput(const uint8_t* data, size_t size) {
    gFuzzFiles.Clear();
    gFuzzFiles.Put(FUZZ_ARCHIVE_NAME, data, size);
    InstallFileSource(&gFuzzFiles);
}
