// POSIX back end for files and names: descriptors behind DiskFile, attributes mapped onto
// permission bits, folders, deletion and full paths. Names are UTF-8; '\' counts as '/'.
#define _FILE_OFFSET_BITS 64
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/platform_internal.h"
#include "platform/posix/posix_names.h"

// Files read sequentially get read-ahead advice from this size on.
static const off_t SEQUENTIAL_ADVICE_FROM = 1 << 20;

bool PosixName(const char* name, const wchar16* wideName, char* output) {
    bool fits;
    if (wideName != nullptr && wideName[0] != 0)
        fits = WideToUtf8(wideName, output, PATH_BUFFER_SIZE);
    else
        fits = strlen(name != nullptr ? name : "") < (size_t)PATH_BUFFER_SIZE &&
               CopyBounded(output, name != nullptr ? name : "", PATH_BUFFER_SIZE) != nullptr;
    if (!fits) {
        output[0] = 0;
        errno = ENAMETOOLONG;
        return false;
    }
    ToNativeSeparators(output);
    return true;
}

uint32_t AttributesFromStat(const struct stat& info) {
    uint32_t attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if ((info.st_mode & S_IWUSR) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

// ---- DiskFile primitives

bool SysOpenExisting(const char* name, const wchar16* wideName, bool update, bool /*shareWrite*/,
                     intptr_t* handle) {
    char path[PATH_BUFFER_SIZE];
    if (!PosixName(name, wideName, path))
        return false;
    int fd = open(path, (update ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    // A folder cannot be opened as a file (as on Windows).
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        errno = EISDIR;
        return false;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    // Read-ahead advice pays only where there is much to read ahead.
    if (info.st_size > SEQUENTIAL_ADVICE_FROM)
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    *handle = fd;
    return true;
}

bool SysCreateOutput(const char* name, const wchar16* wideName, intptr_t* handle) {
    char path[PATH_BUFFER_SIZE];
    if (!PosixName(name, wideName, path))
        return false;
    // A new file, never one reached through a link at the name: what stands there (a file, a
    // link, a hard link's other name) is removed first, so nothing else takes the content.
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(path, flags, 0666);
    if (fd < 0 && errno == EEXIST) {
        struct stat info;
        if (lstat(path, &info) != 0)
            return false;
        if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
            errno = S_ISDIR(info.st_mode) ? EISDIR : EEXIST;
            return false;
        }
        if (unlink(path) == 0 || errno == ENOENT)
            fd = open(path, flags, 0666);
    }
    if (fd < 0)
        return false;
    *handle = fd;
    return true;
}

bool SysClose(intptr_t handle) {
    return close((int)handle) == 0;
}

int32_t SysRead(intptr_t handle, void* buffer, int32_t size) {
    for (;;) {
        ssize_t got = read((int)handle, buffer, (size_t)size);
        if (got >= 0)
            return (int32_t)got;
        if (errno != EINTR)
            return -1;
    }
}

bool SysWrite(intptr_t handle, const void* buffer, size_t size, size_t* written) {
    const char* p = static_cast<const char*>(buffer);
    *written = 0;
    while (*written < size) {
        ssize_t put = write((int)handle, p + *written, size - *written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        *written += (size_t)put;
    }
    return true;
}

bool SysSeek(intptr_t handle, int origin, int64_t offset) {
    int whence = origin == FILE_END ? SEEK_END : origin == FILE_CURRENT ? SEEK_CUR : SEEK_SET;
    return lseek((int)handle, (off_t)offset, whence) != (off_t)-1;
}

bool SysPosition(intptr_t handle, int64_t* position) {
    off_t at = lseek((int)handle, 0, SEEK_CUR);
    if (at == (off_t)-1)
        return false;
    *position = (int64_t)at;
    return true;
}

bool SysCutAtPosition(intptr_t handle) {
    off_t at = lseek((int)handle, 0, SEEK_CUR);
    return at != (off_t)-1 && ftruncate((int)handle, at) == 0;
}

namespace {

struct timespec ToTimespec(const SystemFileTime* time) {
    struct timespec result;
    if (time == nullptr) {
        result.tv_sec = 0;
        result.tv_nsec = UTIME_OMIT;
        return result;
    }
    int64_t ticks = (int64_t)(*time - UNIX_EPOCH_FILE_TIME);
    int64_t seconds = ticks / 10000000;
    int64_t rest = ticks % 10000000;
    if (rest < 0) {
        rest += 10000000;
        seconds--;
    }
    result.tv_sec = (time_t)seconds;
    result.tv_nsec = (long)(rest * 100);
    return result;
}

}  // namespace

bool SysSetTimes(intptr_t handle, const SystemFileTime* /*creation*/, const SystemFileTime* access,
                 const SystemFileTime* modification) {
    // POSIX keeps no creation time that could be set.
    if (access == nullptr && modification == nullptr)
        return true;
    struct timespec times[2] = {ToTimespec(access), ToTimespec(modification)};
    return futimens((int)handle, times) == 0;
}

bool SetTimesOfPath(const char* path, const SystemFileTime* access, const SystemFileTime* modification) {
    if (access == nullptr && modification == nullptr)
        return true;
    struct timespec times[2] = {ToTimespec(access), ToTimespec(modification)};
    return utimensat(AT_FDCWD, path, times, 0) == 0;
}

bool SysIsCharacterOrPipe(intptr_t handle) {
    struct stat info;
    if (fstat((int)handle, &info) != 0)
        return false;
    return S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

// ---- names

int CreateFolder(const char* name, const wchar16* wideName, uint32_t attributes) {
    char path[PATH_BUFFER_SIZE];
    if (!PosixName(name, wideName, path))
        return 1;
    if (mkdir(path, 0777) != 0)
        return errno == ENOENT || errno == ENOTDIR ? 2 : 1;
    WriteAttributes(name, wideName, attributes);
    return 0;
}

bool PathExists(const char* name, const wchar16* wideName) {
    char path[PATH_BUFFER_SIZE];
    struct stat info;
    // lstat: a dangling symbolic link is there too, and must not be written through.
    return PosixName(name, wideName, path) && lstat(path, &info) == 0;
}

uint32_t ReadAttributes(const char* name, const wchar16* wideName) {
    char path[PATH_BUFFER_SIZE];
    struct stat info;
    if (!PosixName(name, wideName, path))
        return INVALID_FILE_ATTRIBUTES;
    if (stat(path, &info) != 0 && lstat(path, &info) != 0)
        return INVALID_FILE_ATTRIBUTES;
    return AttributesFromStat(info);
}

namespace {

// Read-only folders are left writable: on POSIX that would stop anything being extracted into
// them, while on Windows the bit does not protect a folder's contents.
mode_t ModeWithAttributes(const struct stat& info, uint32_t attributes) {
    mode_t mode = info.st_mode & 07777;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && !S_ISDIR(info.st_mode))
        mode &= (mode_t)~(S_IWUSR | S_IWGRP | S_IWOTH);
    else if ((attributes & FILE_ATTRIBUTE_READONLY) == 0 && (mode & S_IWUSR) == 0)
        mode |= S_IWUSR;
    return mode;
}

}  // namespace

bool WriteAttributes(const char* name, const wchar16* wideName, uint32_t attributes) {
    char path[PATH_BUFFER_SIZE];
    if (!PosixName(name, wideName, path))
        return false;
    // Through a descriptor opened without following a link at the name: a link planted there
    // keeps its target's mode.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd < 0) {
        // Not readable: by name, where AT_SYMLINK_NOFOLLOW refuses a link rather than follow it.
        return errno == EACCES && lstat(path, &info) == 0 && !S_ISLNK(info.st_mode) &&
               fchmodat(AT_FDCWD, path, ModeWithAttributes(info, attributes), AT_SYMLINK_NOFOLLOW) == 0;
    }
    bool done = false;
    if (fstat(fd, &info) == 0) {
        mode_t mode = ModeWithAttributes(info, attributes);
        done = mode == (info.st_mode & 07777) || fchmod(fd, mode) == 0;
    }
    close(fd);
    return done;
}

bool DeleteByName(const char* name, const wchar16* wideName) {
    char path[PATH_BUFFER_SIZE];
    return PosixName(name, wideName, path) && unlink(path) == 0;
}

void ExpandFullPath(const char* source, char* destination) {
    char path[PATH_BUFFER_SIZE];
    char full[PATH_BUFFER_SIZE];
    if (source[0] == 0 || !PosixName(source, nullptr, path)) {
        CopyBounded(destination, source, PATH_BUFFER_SIZE);
        return;
    }
    size_t length = 0;
    if (path[0] != '/') {
        if (getcwd(full, sizeof(full)) == nullptr) {
            CopyBounded(destination, source, PATH_BUFFER_SIZE);
            return;
        }
        length = strlen(full);
        if (length == 1)
            length = 0;  // the root: components are appended after a '/' below
    }
    full[length] = 0;
    // Lexical normalisation as GetFullPathName does it: "." drops, ".." takes one back.
    bool trailingSeparator = path[strlen(path) - 1] == '/';
    const char* p = path;
    while (*p != 0) {
        while (*p == '/')
            p++;
        const char* end = p;
        while (*end != 0 && *end != '/')
            end++;
        size_t part = (size_t)(end - p);
        if (part == 0 || (part == 1 && p[0] == '.')) {
            // nothing
        } else if (part == 2 && p[0] == '.' && p[1] == '.') {
            while (length > 0 && full[length - 1] != '/')
                length--;
            if (length > 0)
                length--;
            full[length] = 0;
        } else {
            if (length + 1 + part + 1 > sizeof(full)) {
                CopyBounded(destination, source, PATH_BUFFER_SIZE);
                return;
            }
            full[length++] = '/';
            memcpy(full + length, p, part);
            length += part;
            full[length] = 0;
        }
        p = end;
    }
    if (length == 0 || (trailingSeparator && full[length - 1] != '/')) {
        if (length + 2 > sizeof(full)) {
            CopyBounded(destination, source, PATH_BUFFER_SIZE);
            return;
        }
        full[length++] = '/';
        full[length] = 0;
    }
    CopyBounded(destination, full, PATH_BUFFER_SIZE);
}
