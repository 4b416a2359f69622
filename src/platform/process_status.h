// Waiting for a started program and learning how it ended (POSIX only: on Windows the
// module's setup programs are waited for through the dialog's own loop).
#pragma once
#include "platform/platform_types.h"

// Waits for the process and reaps it: its exit status, 128 + the signal's number when a signal
// ended it, or -1 when the status cannot be had.
int WaitForProcessStatus(intptr_t process);
