// Stop requests from outside the program: SIGINT and SIGTERM on POSIX, Ctrl-C, Ctrl-Break and
// closing the console window on Windows. The first one asks the run to stop at its next check;
// any further one ends the process at once.
#pragma once

// The exit code of a process ended by a repeated stop request.
const int STOP_EXIT_CODE = 255;

// Both actions run in signal context (POSIX) or on a system thread (Windows): they may only set
// flags and make plain system calls (close, unlink). After onRepeat the process ends with
// STOP_EXIT_CODE, having written message (may be null) to the error stream.
typedef void (*StopAction)();
void CatchStopRequests(StopAction onFirst, StopAction onRepeat, const char* message);
// Restores the system's handling (a child program started later gets the default).
void ReleaseStopRequests();
