// POSIX whole-file replacement: created with O_EXCL|O_NOFOLLOW under a random name in the same
// folder, written and given its mode through the descriptor, then renamed over the target.
#include "platform/replace_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/posix/posix_names.h"
#include "platform/secure_random.h"

namespace {

const int NAME_ATTEMPTS = 8;

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t put = write(fd, p, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        size -= (size_t)put;
    }
    return true;
}

bool MakeRunnable(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0)
        return false;
    mode_t executeBits = (info.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
    return fchmod(fd, (info.st_mode | executeBits) & 07777) == 0;
}

// A new file under a random hidden name in folder; temp receives the name.
int CreateBeside(int folder, const char* name, char* temp, size_t capacity) {
    for (int i = 0; i < NAME_ATTEMPTS; i++) {
        unsigned char random[6];
        if (!SecureRandomBytes(random, sizeof random))
            return -1;
        int written = snprintf(temp, capacity, ".%.64s.%02x%02x%02x%02x%02x%02x", name, random[0], random[1],
                               random[2], random[3], random[4], random[5]);
        if (written < 0 || (size_t)written >= capacity)
            return -1;
        int fd = openat(folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

}  // namespace

bool WriteFileReplacing(const char* path, const void* data, size_t size, bool runnable) {
    char native[PATH_BUFFER_SIZE];
    if (!PosixName(path, nullptr, native))
        return false;
    const char* name = NamePart(native);
    if (name[0] == 0 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    char parent[PATH_BUFFER_SIZE];
    CopyFolderPart(native, parent, sizeof parent);
    int folder = open(parent[0] != 0 ? parent : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    char temp[96];
    int fd = CreateBeside(folder, name, temp, sizeof temp);
    bool done = false;
    if (fd >= 0) {
        bool written = WriteAll(fd, data, size) && (!runnable || MakeRunnable(fd));
        written = close(fd) == 0 && written;
        // rename replaces a link at the name as a name; what it points to is never opened.
        done = written && renameat(folder, temp, folder, name) == 0;
        if (!done)
            unlinkat(folder, temp, 0);
    }
    close(folder);
    return done;
}
