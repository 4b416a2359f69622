// The front-end seam: the current front end and the plain report/question calls of the core.
#include "run/front_end.h"

#include "platform/charset.h"
#include "platform/system.h"
#include "platform/wipe.h"
#include "run/error_reporter.h"
#include "run/messages.h"
#include "run/run_notes.h"
#include "run/run_state.h"

namespace {

const uint32_t POLL_START_DELAY_MS = 100;

// Until a real front end is installed: logs nothing and answers every question with "no".
class SilentFrontEnd : public FrontEnd {
public:
    void LogLine(bool, const char*) override {}
    void ShowProgress(int) override {}
    void PumpOneMessage() override {}
    bool AskPassword(int, const char*, char*, int) override { return false; }
    bool AskNextVolume(char*, int) override { return false; }
    char AskReplace(char*, int, uint32_t, uint32_t) override { return 'N'; }
    bool ConfirmWriteRetry(const char*) override { return false; }
    void ShowMessage(const char*, const char*) override {}
    void FinishFatal() override {}
};

SilentFrontEnd silentFrontEnd;
FrontEnd* currentFrontEnd = &silentFrontEnd;

}  // namespace

FrontEnd* CurrentFrontEnd() {
    return currentFrontEnd;
}

void SetFrontEnd(FrontEnd* frontEnd) {
    currentFrontEnd = frontEnd ? frontEnd : &silentFrontEnd;
}

bool ReportFileStart(const char* name, bool skipping) {
    // In the console's log "Skipping" says that an existing file was kept; an entry decoded
    // only to reach a selected one in a solid stream is not announced there.
    if (FileStartDeferred()) {
        if (!skipping)
            NoteFileStart(name);
    } else {
        AppendInfoLine(MessageText(skipping ? MSG_SKIPPING : MSG_EXTRACTING), name);
    }
    currentFrontEnd->PumpOneMessage();
    return !StopRequested();
}

// The bar shows a percentage of the low 32 bits of both numbers; large positions are
// scaled down first so the product cannot overflow.
int ProgressPercent(int64_t total, int64_t position) {
    uint32_t t = (uint32_t)total;
    uint32_t p = (uint32_t)position;
    if (p > 1000000) {
        t >>= 8;
        p >>= 8;
    }
    if (t == 0)
        return 0;
    if (p > t)
        return 100;
    return (int)((uint64_t)p * 100 / t);
}

void ReportProgress(int64_t total, int64_t position) {
    currentFrontEnd->ShowProgress(ProgressPercent(total, position));
    currentFrontEnd->PumpOneMessage();
}

void PumpOneMessage() {
    currentFrontEnd->PumpOneMessage();
}

// A password given on the command line answers every question; the first one typed is kept
// the same way, so the user is asked at most once per run. Cancelling stops the run.
bool AskPassword(int kind, const char* name, char* answer, int capacity) {
    if (capacity <= 0)
        return false;
    if (gRun.passwordArg[0] == 0) {
        if (gRun.enteredPassword[0] == 0) {
            char typed[PASSWORD_CAPACITY] = {0};
            if (currentFrontEnd->AskPassword(kind, name, typed, PASSWORD_CAPACITY)) {
                CopyBounded(gRun.enteredPassword, typed, PASSWORD_CAPACITY);
            } else {
                RequestStop();
            }
            WipeMemory(typed, sizeof typed);
        }
        CopyBounded(gRun.passwordArg, gRun.enteredPassword, PASSWORD_CAPACITY);
    }
    CopyBounded(answer, gRun.passwordArg, (size_t)capacity);
    return answer[0] != 0;
}

bool AskNextVolume(char* path, int capacity) {
    return currentFrontEnd->AskNextVolume(path, capacity);
}

char AskReplace(char* name, int capacity, uint32_t newSize, uint32_t newDosTime) {
    if (gRun.alwaysOverwrite)
        return 'Y';
    if (gRun.neverOverwrite)
        return 'N';
    char answer = currentFrontEnd->AskReplace(name, capacity, newSize, newDosTime);
    if (answer == 'A') {
        gRun.alwaysOverwrite = true;
        return 'Y';
    }
    if (answer == 'L') {
        gRun.neverOverwrite = true;
        return 'N';
    }
    return answer;
}

void PollRun() {
    static bool started = false;
    static uint32_t startTick = 0;
    if (!started) {
        started = true;
        startTick = TickCount();
    }
    if (TickCount() - startTick <= POLL_START_DELAY_MS)
        return;
    if (StopRequested()) {
        RaiseExitCode(EXITCODE_BREAK);
        AbortRun(EXITCODE_BREAK);
    }
    PumpOneMessage();
}
