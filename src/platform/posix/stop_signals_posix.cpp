// SIGINT and SIGTERM as stop requests: the first one calls the run's action, a second one
// cleans up and ends the process with _exit, which is safe in a signal handler.
#include "platform/stop_signals.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t gStopCount = 0;
StopAction gOnFirst = nullptr;
StopAction gOnRepeat = nullptr;
const char* gMessage = nullptr;

void OnStopSignal(int) {
    if (gStopCount++ == 0) {
        if (gOnFirst != nullptr)
            gOnFirst();
        return;
    }
    if (gOnRepeat != nullptr)
        gOnRepeat();
    if (gMessage != nullptr) {
        ssize_t ignored = write(STDERR_FILENO, gMessage, strlen(gMessage));
        (void)ignored;
    }
    _exit(STOP_EXIT_CODE);
}

void SetHandler(void (*handler)(int)) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a question waiting on the terminal returns, so the request is seen at
    // once; the file calls retry on EINTR themselves.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

void CatchStopRequests(StopAction onFirst, StopAction onRepeat, const char* message) {
    gOnFirst = onFirst;
    gOnRepeat = onRepeat;
    gMessage = message;
    gStopCount = 0;
    SetHandler(OnStopSignal);
}

void ReleaseStopRequests() {
    SetHandler(SIG_DFL);
}
