// Stop requests: the first signal only calls the run's action and the program goes on; a
// second one runs the clean-up and ends the process with 255 and the message.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include "platform/stop_signals.h"

namespace {

volatile sig_atomic_t gFirstCalls = 0;

void CountFirst() {
    gFirstCalls++;
}

void ReportRepeat() {
    // Only reached in the child of the death test; its exit code tells the parent.
    if (gFirstCalls != 1)
        _Exit(3);
}

}  // namespace

TEST(StopSignals, FirstRequestIsAFlagSecondEndsAtOnce) {
    EXPECT_EXIT(
        {
            CatchStopRequests(CountFirst, ReportRepeat, "test: stopped\n");
            raise(SIGINT);
            if (gFirstCalls != 1)
                _Exit(2);
            raise(SIGTERM);
            _Exit(0);
        },
        testing::ExitedWithCode(STOP_EXIT_CODE), "test: stopped");
}
