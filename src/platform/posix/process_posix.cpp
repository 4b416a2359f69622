// POSIX back end for starting programs: posix_spawnp with the arguments as given (no shell),
// waitpid for the end. Security descriptors have no POSIX counterpart.
#include <errno.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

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
    struct stat info;
    // Never through a link: only a plain file the run itself made is meant.
    if (!PosixName(path, nullptr, native) || lstat(native, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    mode_t executeBits = (info.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
    mode_t mode = runnable ? (info.st_mode | executeBits) : (info.st_mode & ~(mode_t)(S_IXUSR | S_IXGRP | S_IXOTH));
    return chmod(native, mode & 07777) == 0;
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
