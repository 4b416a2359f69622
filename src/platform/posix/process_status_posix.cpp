// The exit status of a program started with StartProgram.
#include <errno.h>
#include <sys/types.h>
#include <sys/wait.h>

#include "platform/process.h"
#include "platform/process_status.h"

int WaitForProcessStatus(intptr_t process) {
    if (process == NO_PROCESS)
        return -1;
    int status = 0;
    pid_t result;
    // Retries only when a signal interrupts the wait; any other failure, such as a child already
    // reaped elsewhere, yields -1.
    while ((result = waitpid((pid_t)process, &status, 0)) < 0 && errno == EINTR) {
    }
    if (result < 0)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A program ended by a signal reports 128 plus its number, so SIGKILL (9) gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}
