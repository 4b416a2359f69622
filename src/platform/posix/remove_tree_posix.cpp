// POSIX tree removal that never enters a link: each folder is opened relative to the one above
// with O_NOFOLLOW and emptied through its descriptor, so a folder swapped for a link while the
// walk runs is removed as a link. The walk is a loop over levels kept on the heap.
#define _FILE_OFFSET_BITS 64
#include "platform/remove_tree.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "platform/posix/posix_names.h"

namespace {

// Each level holds one descriptor; deeper folders are left in place (and the removal reports
// failure) rather than running the process out of descriptors.
const int MAX_OPEN_LEVELS = 256;

struct TreeLevel {
    DIR* listing;
    char name[NAME_MAX + 1];  // the folder's name in the level above
};

// Owner rights are what the removal needs: read and search to list a folder, write to empty it.
int OpenFolderToEmpty(int parent, const char* name) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(parent, name, flags);
    if (fd < 0 && errno == EACCES) {
        struct stat info;
        // AT_SYMLINK_NOFOLLOW: a link swapped in meanwhile is refused, not followed.
        if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode) &&
            fchmodat(parent, name, (info.st_mode | S_IRWXU) & 07777, AT_SYMLINK_NOFOLLOW) == 0)
            fd = openat(parent, name, flags);
    }
    if (fd < 0)
        return -1;
    struct stat info;
    if (fstat(fd, &info) == 0 && (info.st_mode & S_IRWXU) != S_IRWXU)
        fchmod(fd, (info.st_mode | S_IRWXU) & 07777);
    return fd;
}

bool EnterLevel(int parent, const char* name, TreeLevel& level) {
    if (strlen(name) >= sizeof level.name)
        return false;
    int fd = OpenFolderToEmpty(parent, name);
    if (fd < 0)
        return false;
    level.listing = fdopendir(fd);
    if (level.listing == nullptr) {
        close(fd);
        return false;
    }
    memcpy(level.name, name, strlen(name) + 1);
    return true;
}

bool IsDotName(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Removes a non-folder entry; one that turns out to be a folder after all is reported back.
bool UnlinkEntry(int folder, const char* name, bool* isFolder) {
    *isFolder = false;
    if (unlinkat(folder, name, 0) == 0 || errno == ENOENT)
        return true;
    *isFolder = errno == EISDIR || errno == EPERM;
    return false;
}

bool EntryIsFolder(int folder, const struct dirent* found) {
    if (found->d_type != DT_UNKNOWN)
        return found->d_type == DT_DIR;
    struct stat info;
    return fstatat(folder, found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// Empties and removes the folder name of parent.
bool RemoveFolderAt(int parent, const char* name) {
    TreeLevel* levels = new (std::nothrow) TreeLevel[MAX_OPEN_LEVELS];
    if (levels == nullptr)
        return false;
    bool complete = true;
    int depth = 0;
    if (EnterLevel(parent, name, levels[0]))
        depth = 1;
    else
        complete = false;
    while (depth > 0) {
        TreeLevel& level = levels[depth - 1];
        int here = dirfd(level.listing);
        struct dirent* found = readdir(level.listing);
        if (found == nullptr) {
            closedir(level.listing);
            depth--;
            int above = depth > 0 ? dirfd(levels[depth - 1].listing) : parent;
            if (unlinkat(above, level.name, AT_REMOVEDIR) != 0 && errno != ENOENT)
                complete = false;
            continue;
        }
        if (IsDotName(found->d_name))
            continue;
        bool isFolder = EntryIsFolder(here, found);
        if (!isFolder && UnlinkEntry(here, found->d_name, &isFolder))
            continue;
        if (!isFolder || depth == MAX_OPEN_LEVELS) {
            complete = false;
            continue;
        }
        if (EnterLevel(here, found->d_name, levels[depth])) {
            depth++;
            continue;
        }
        // Not a folder that can be entered: a link swapped in goes as a link.
        bool stillFolder = false;
        if (!UnlinkEntry(here, found->d_name, &stillFolder))
            complete = false;
    }
    delete[] levels;
    return complete;
}

}  // namespace

bool RemoveTreeAt(int parent, const char* name) {
    struct stat info;
    if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode)) {
        bool isFolder = false;
        if (UnlinkEntry(parent, name, &isFolder))
            return true;
        if (!isFolder)
            return false;
    }
    RemoveFolderAt(parent, name);
    return fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

bool RemoveTreeNoFollow(const char* path, const wchar16* widePath) {
    char native[PATH_BUFFER_SIZE];
    if (!PosixName(path, widePath, native))
        return false;
    size_t length = strlen(native);
    while (length > 1 && native[length - 1] == '/')
        native[--length] = 0;
    char* slash = strrchr(native, '/');
    const char* name = slash != nullptr ? slash + 1 : native;
    if (name[0] == 0 || IsDotName(name)) {
        errno = EINVAL;
        return false;  // a root, or a name that only leads elsewhere
    }
    // The folders above the last component are the caller's: they are resolved as usual.
    int parent = AT_FDCWD;
    if (slash != nullptr) {
        *slash = 0;
        parent = open(slash == native ? "/" : native, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0)
            return false;
    }
    bool removed = RemoveTreeAt(parent, name);
    if (parent >= 0)
        close(parent);
    return removed;
}
