// Ctrl-C and SIGTERM during an extraction (zep extract, zep test, the module): the first is the
// user's stop request, taken by the run's own cancel path (the file being written is deleted, the
// exit code is 255); a second ends the process at once after deleting the unfinished file.
#pragma once

// prefix opens the message printed when a second request ends the run ("zep: ", "setup: ").
void CatchRunStopRequests(const char* prefix);
