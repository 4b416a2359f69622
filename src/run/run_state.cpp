// The one run state record; zero-initialised as a static object.
#include "run/run_state.h"

#include <string.h>

#include "platform/wipe.h"

RunState gRun;

void ResetRunState() {
    ForgetPasswords();
    memset((void*)&gRun, 0, sizeof gRun);
}

bool StopRequested() {
    return gRun.cancelState != CANCEL_NONE;
}

void RequestStop() {
    gRun.cancelState = CANCEL_REQUESTED;
}

void ForgetPasswords() {
    WipeMemory(gRun.passwordArg, sizeof gRun.passwordArg);
    WipeMemory(gRun.enteredPassword, sizeof gRun.enteredPassword);
}
