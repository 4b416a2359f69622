// The kept-file count, the deferred "Extracting" line and the missing-password note.
#include "run/run_notes.h"

#include <stdio.h>

#include "platform/charset.h"
#include "platform/platform_types.h"
#include "run/error_reporter.h"
#include "run/messages.h"

namespace {

// In deferred mode, the "Extracting" line for a file waits in gPendingName until ReportFileOpened
// logs it. gKeptFiles counts every kept file, whatever the mode.
bool gDeferred = false;
char gPendingName[PATH_BUFFER_SIZE];
bool gPending = false;
int gKeptFiles = 0;
bool gPasswordUnavailable = false;
int gProgramStatus = 0;

}  // namespace

void SetFileStartDeferred(bool deferred) {
    gDeferred = deferred;
}

bool FileStartDeferred() {
    return gDeferred;
}

// Replaces any earlier pending name; the name is cut to fit the buffer.
void NoteFileStart(const char* name) {
    CopyBounded(gPendingName, name, sizeof gPendingName);
    gPending = true;
}

// Logs the pending line at most once: gPending is cleared first, so a second call does nothing.
void ReportFileOpened() {
    if (!gPending)
        return;
    gPending = false;
    AppendInfoLine(MessageText(MSG_EXTRACTING), gPendingName);
}

// In deferred mode, the pending "Extracting" line is dropped and "Skipping" is logged in its
// place.
void ReportFileKept(const char* name) {
    gKeptFiles++;
    if (!gDeferred)
        return;
    gPending = false;
    AppendInfoLine(MessageText(MSG_SKIPPING), name);
}

int KeptFileCount() {
    return gKeptFiles;
}

// Stdout is flushed first so that this stderr line follows earlier output. For example, a count of
// 1 gives "1 existing file was kept" and a count of 3 gives "3 existing files were kept".
void ReportKeptFiles(const char* prefix, const char* howToReplace) {
    if (gKeptFiles == 0)
        return;
    fflush(stdout);
    fprintf(stderr, "%s%d existing file%s kept, not replaced (%s)\n", prefix, gKeptFiles,
            gKeptFiles == 1 ? " was" : "s were", howToReplace);
}

void NotePasswordUnavailable() {
    gPasswordUnavailable = true;
}

bool PasswordWasUnavailable() {
    return gPasswordUnavailable;
}

// Status 0 is ignored. A negative status is stored as EXITCODE_STOPPED, and each later nonzero
// status replaces the one before it.
void NoteProgramStatus(const char* program, int status) {
    if (status == 0)
        return;
    gProgramStatus = status < 0 ? EXITCODE_STOPPED : status;
    if (status < 0)
        AppendErrorLine("%s ended and its status is unknown", program);
    else
        AppendErrorLine("%s ended with status %d", program, status);
}

int FailedProgramStatus() {
    return gProgramStatus;
}
