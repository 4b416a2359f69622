// The stop flag of zep create and the one file an immediate end removes. The actions run in
// signal context: they only set a flag and delete one file by a name prepared beforehand.
#include "pack/create_stop.h"

#include <signal.h>

#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/platform_types.h"
#include "platform/stop_signals.h"

namespace {

volatile sig_atomic_t gStopRequested = 0;
char gFileBeingWritten[PATH_BUFFER_SIZE];

void RequestStop() {
    gStopRequested = 1;
}

void DeleteFileBeingWritten() {
    if (gFileBeingWritten[0] != 0)
        DeleteByName(gFileBeingWritten, nullptr);
}

}  // namespace

void CatchCreateStopRequests() {
    CatchStopRequests(RequestStop, DeleteFileBeingWritten, "zep: stopped; nothing was kept\n");
}

bool CreateStopRequested() {
    return gStopRequested != 0;
}

void NoteFileBeingWritten(const char* path) {
    gFileBeingWritten[0] = 0;
    if (path != nullptr)
        CopyBounded(gFileBeingWritten, path, sizeof gFileBeingWritten);
}
