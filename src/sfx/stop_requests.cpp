// The run's answers to stop requests: a flag the extraction polls, and the immediate end that
// closes every registered file (deleting unfinished outputs) before the process goes.
#include "sfx/stop_requests.h"

#include <stdio.h>

#include "platform/disk_file.h"
#include "platform/stop_signals.h"
#include "run/run_state.h"

namespace {

char gStoppedMessage[320];

void RequestStopFromSignal() {
    if (gRun.cancelState == CANCEL_NONE)
        gRun.cancelState = CANCEL_REQUESTED;
}

void StopNow() {
    CloseAllRegistered();
}

}  // namespace

void CatchRunStopRequests(const char* prefix) {
    snprintf(gStoppedMessage, sizeof gStoppedMessage, "%sstopped\n", prefix);
    CatchStopRequests(RequestStopFromSignal, StopNow, gStoppedMessage);
}
