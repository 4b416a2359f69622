// POSIX back end for process and system calls, and the heap (malloc).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/charset.h"
#include "platform/containers.h"
#include "platform/posix/posix_names.h"
#include "platform/system.h"

// The milliseconds are cut to 32 bits and wrap after 2^32 ms, about 49.7 days, so only the
// difference between two readings is meaningful.
uint32_t TickCount() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32_t)((uint64_t)now.tv_sec * 1000 + (uint64_t)now.tv_nsec / 1000000);
}

void SleepMs(uint32_t milliseconds) {
    struct timespec wait;
    wait.tv_sec = (time_t)(milliseconds / 1000);
    wait.tv_nsec = (long)(milliseconds % 1000) * 1000000;
    // nanosleep writes the time still left back into wait, so after an interrupting signal the
    // sleep resumes for the rest only instead of starting over.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

uint32_t CurrentProcessId() {
    return (uint32_t)getpid();
}

int NtMajorVersion() {
    return 0;
}

// Only the common errno values map to their Win32 codes: EPERM and EROFS both count as access
// denied, and an errno of 0 stays 0.
uint32_t LastSystemError() {
    switch (errno) {
    case 0:
        return 0;
    case ENOENT:
        return SYSTEM_ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return SYSTEM_ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return SYSTEM_ERROR_ACCESS_DENIED;
    case EEXIST:
        return SYSTEM_ERROR_ALREADY_EXISTS;
    default:
        // Kept apart from every Win32 number by the customer bit.
        return 0x20000000u | (uint32_t)errno;
    }
}

bool SetEnvironmentVar(const char* name, const char* value) {
    return setenv(name, value, 1) == 0;
}

bool GetEnvironmentVar(const char* name, char* buffer, size_t capacity) {
    if (capacity == 0)
        return false;
    buffer[0] = 0;
    const char* value = getenv(name);
    // A value too long for the buffer fails with an empty buffer instead of coming back cut short.
    if (value == nullptr || strlen(value) >= capacity)
        return false;
    CopyBounded(buffer, value, capacity);
    return true;
}

bool ModuleFileName(char* buffer, size_t capacity) {
    if (capacity == 0)
        return false;
    // readlink writes no terminator, and a length equal to capacity may be cut short, so that case
    // fails too and one byte always stays free for the terminator.
    ssize_t length = readlink("/proc/self/exe", buffer, capacity);
    if (length <= 0 || (size_t)length >= capacity) {
        buffer[0] = 0;
        return false;
    }
    buffer[length] = 0;
    return true;
}

bool SetCurrentFolder(const char* path) {
    char native[PATH_BUFFER_SIZE];
    return PosixName(path, nullptr, native) && chdir(native) == 0;
}

bool GetCurrentFolder(char* buffer, size_t capacity) {
    if (capacity == 0)
        return false;
    if (getcwd(buffer, capacity) == nullptr) {
        buffer[0] = 0;
        return false;
    }
    return true;
}

bool TempFolderPath(char* buffer, size_t capacity) {
    const char* folder = getenv("TMPDIR");
    if (folder == nullptr || folder[0] == 0)
        folder = "/tmp";
    size_t length = strlen(folder);
    // folder is never empty here, so length - 1 is valid; for example TMPDIR "/var/tmp" becomes
    // "/var/tmp/", which needs a capacity of at least 10.
    bool addSeparator = folder[length - 1] != '/';
    if (capacity == 0 || length + (addSeparator ? 1 : 0) >= capacity) {
        if (capacity > 0)
            buffer[0] = 0;
        return false;
    }
    memcpy(buffer, folder, length);
    if (addSeparator)
        buffer[length++] = '/';
    buffer[length] = 0;
    return true;
}

bool MoveByName(const char* oldName, const char* newName) {
    char from[PATH_BUFFER_SIZE];
    char to[PATH_BUFFER_SIZE];
    struct stat info;
    if (!PosixName(oldName, nullptr, from) || !PosixName(newName, nullptr, to))
        return false;
    // rename would replace an existing target; the Windows move refuses to.
    if (lstat(to, &info) == 0) {
        // lstat looks at the name itself, so even a dangling link at newName counts as existing
        // and blocks the move.
        errno = EEXIST;
        return false;
    }
    return rename(from, to) == 0;
}

bool DeleteAtRestart(const char* /*name*/) {
    return false;
}

bool RemoveFolder(const char* name) {
    char path[PATH_BUFFER_SIZE];
    return PosixName(name, nullptr, path) && rmdir(path) == 0;
}

void* HeapAllocate(size_t bytes) {
    // A zero-byte request asks for one byte, so a size of 0 does not depend on what malloc(0)
    // returns.
    return malloc(bytes == 0 ? 1 : bytes);
}

void HeapRelease(void* pointer) {
    free(pointer);
}

void* HeapResize(void* pointer, size_t bytes) {
    if (pointer == nullptr)
        return HeapAllocate(bytes);
    // A failed resize returns null and leaves the old block in place, still the caller's to
    // release.
    return realloc(pointer, bytes == 0 ? 1 : bytes);
}
