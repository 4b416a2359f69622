// POSIX back end for starting programs: posix_spawnp with the arguments as given (no shell),
// waitpid for the end. Security descriptors have no POSIX counterpart.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/posix_names.h"
#include "platform/process.h"

extern char** environ;

bool StartProgram(const char* const* arguments, intptr_t* process) {
    *process = NO_PROCESS;
    if (arguments == nullptr || arguments[0] == nullptr || arguments[0][0] == 0)
        return false;
    pid_t child = 0;
    // posix_spawnp takes the vector as char* const*; it does not modify the strings.
    int result = posix_spawnp(&child, arguments[0], nullptr, nullptr, const_cast<char* const*>(arguments),
                              environ);
    if (result != 0) {
        errno = result;
        return false;
    }
    *process = (intptr_t)child;
    return true;
}

void WaitForProcessEnd(intptr_t process) {
    if (process == NO_PROCESS)
        return;
    int status = 0;
    while (waitpid((pid_t)process, &status, 0) < 0 && errno == EINTR) {
    }
}

void CloseProcess(intptr_t process) {
    // A program that has ended by now is reaped; one still running is left to itself.
    if (process != NO_PROCESS) {
        int status = 0;
        waitpid((pid_t)process, &status, WNOHANG);
    }
}

bool SetRunnable(const char* path, bool runnable) {
    char native[PATH_BUFFER_SIZE];
    // Never through a link: only a plain file the run itself made is meant, and its mode is set
    // through the descriptor checked, so a link swapped in meanwhile changes nothing.
    if (!PosixName(path, nullptr, native))
        return false;
    int fd = open(native, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool done = false;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        mode_t executeBits = (info.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
        mode_t mode = runnable ? (info.st_mode | executeBits) : (info.st_mode & ~(mode_t)(S_IXUSR | S_IXGRP | S_IXOTH));
        done = fchmod(fd, mode & 07777) == 0;
    }
    close(fd);
    return done;
}

bool EnableRestorePrivileges() {
    return false;
}

bool SetFileSecurityDescriptor(const char*, const wchar16*, uint32_t, const void*, size_t) {
    return false;
}

bool CreatePrivateFolder(const char* path) {
    char native[PATH_BUFFER_SIZE];
    // mkdir fails on any existing name, links included, so nobody can have prepared it.
    return PosixName(path, nullptr, native) && mkdir(native, 0700) == 0;
}
