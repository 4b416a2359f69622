// The state of one run, owned here and nowhere else: the stop request, the error count, the exit
// code, the "to all" answers of the replace question and the passwords. The core reads and
// changes it through the functions below; front ends and the run outline may use gRun directly.
#pragma once
#include <stdint.h>

#include "platform/platform_types.h"

enum CancelState { CANCEL_NONE = 0, CANCEL_REQUESTED = 1, CANCEL_CLOSED = 2 };

struct RunState {
    volatile int cancelState;
    int errorCount;
    int32_t exitCode;
    // "Yes to all" / "No to all", also set from the script or zep's --overwrite / --keep.
    bool alwaysOverwrite;
    bool neverOverwrite;
    char passwordArg[PASSWORD_CAPACITY];      // given (-p, --password) or the first one typed
    char enteredPassword[PASSWORD_CAPACITY];  // typed at the first password question
    bool logStarted;
    bool installRunning;
    bool runFinished;
    bool fatalStop;
};

extern RunState gRun;

// Everything back to the start of a run (tests and tools that run more than once).
void ResetRunState();
bool StopRequested();
void RequestStop();
// Wipes both passwords.
void ForgetPasswords();
