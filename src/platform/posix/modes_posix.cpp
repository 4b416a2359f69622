// Setting archived POSIX modes on extracted files and folders, through a walk that never
// follows a link below the destination (the current folder).
#define _FILE_OFFSET_BITS 64
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_modes.h"
#include "platform/posix/posix_names.h"

namespace {

// umask can only be read by setting it; read once, before any extraction runs.
mode_t ProcessUmask() {
    static mode_t bits = 0;
    static bool known = false;
    if (!known) {
        bits = umask(022);
        umask(bits);
        known = true;
    }
    return bits;
}

// Opens the folder that holds the last component of path (relative: each folder with
// O_NOFOLLOW from the current one; absolute, which only the user gives: as named). *last points
// at the last component. -1 on failure, AT_FDCWD for a bare name.
int OpenParentNoFollow(char* path, const char** last) {
    char* slash = strrchr(path, '/');
    if (slash == nullptr) {
        *last = path;
        return AT_FDCWD;
    }
    *last = slash + 1;
    if (path[0] == '/') {
        char keep = slash[1];
        slash[1] = 0;
        int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        slash[1] = keep;
        return fd;
    }
    int folder = AT_FDCWD;
    for (char* start = path; start < slash;) {
        char* end = strchr(start, '/');
        *end = 0;
        int next = folder;
        if (start[0] != 0 && strcmp(start, ".") != 0)
            next = strcmp(start, "..") == 0 ? -1 : openat(folder, start, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        *end = '/';
        if (next != folder && folder >= 0)
            close(folder);
        if (next < 0)
            return -1;
        folder = next;
        start = end + 1;
    }
    return folder;
}

}  // namespace

bool ApplyArchivedModeToHandle(intptr_t handle, uint32_t archivedMode, bool keepSpecial) {
    // The mode the file got may differ from the umask's (a folder's default ACL): it is looked at.
    struct stat info;
    if (handle < 0 || fstat((int)handle, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    mode_t mode = (mode_t)EffectiveMode(archivedMode, (uint32_t)ProcessUmask(), keepSpecial, false);
    return (info.st_mode & 07777) == mode || fchmod((int)handle, mode) == 0;
}

bool ApplyArchivedMode(const char* name, const wchar16* wideName, uint32_t archivedMode, bool keepSpecial) {
    char path[PATH_BUFFER_SIZE];
    if (!PosixName(name, wideName, path))
        return false;
    const char* last = nullptr;
    int folder = OpenParentNoFollow(path, &last);
    if (folder == -1)
        return false;
    // Only what the extraction made itself: a link found there is never followed, and the mode
    // goes through the descriptor checked.
    bool done = false;
    int fd = openat(folder, last, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
        mode_t mode = (mode_t)EffectiveMode(archivedMode, (uint32_t)ProcessUmask(), keepSpecial, S_ISDIR(info.st_mode));
        done = (info.st_mode & 07777) == mode || fchmod(fd, mode) == 0;
    }
    if (fd >= 0)
        close(fd);
    if (folder >= 0)
        close(folder);
    return done;
}
