// POSIX writes below the destination: the path is walked with openat and O_NOFOLLOW from the
// current folder, files are made with O_EXCL, and modes and times go through the descriptor,
// so a link planted in the destination is never followed.
#define _FILE_OFFSET_BITS 64
#include "platform/below_destination.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/charset.h"
#include "platform/platform_internal.h"
#include "platform/posix/posix_names.h"

namespace {

// An open folder of the walk: AT_FDCWD stands for the destination itself; a borrowed one
// belongs to the held folders below.
struct WalkedFolder {
    int fd = AT_FDCWD;
    bool owned = false;
    ~WalkedFolder() { Own(AT_FDCWD); }
    void Own(int next) {
        if (owned && fd >= 0)
            close(fd);
        fd = next;
        owned = next >= 0;
    }
    void Borrow(int next) {
        Own(AT_FDCWD);
        fd = next;
    }
    int Release() {
        int kept = fd;
        owned = false;
        fd = AT_FDCWD;
        return kept;
    }
};

bool IsLinkAt(int folder, const char* name) {
    struct stat info;
    return fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

void NameLink(const char* path, const char* componentEnd, char* linkName) {
    size_t length = (size_t)(componentEnd - path);
    if (length >= (size_t)PATH_BUFFER_SIZE)
        length = PATH_BUFFER_SIZE - 1;
    memcpy(linkName, path, length);
    linkName[length] = 0;
}

// The folders of the last walk, kept open from the destination down while the next entries
// stay below them (an archive lists a folder's files together), so that each entry re-walks only
// the part of its path that changed. Before a held folder is used again its name is looked up
// once more in the held folder above it, without following anything: a folder swapped for a
// link, or a destination changed by the process, makes the walk open that part afresh, where
// the link is refused as before.
const int MAX_HELD_FOLDERS = 16;

struct HeldFolders {
    int count = 0;
    int fd[MAX_HELD_FOLDERS];
    dev_t device[MAX_HELD_FOLDERS];
    ino_t inode[MAX_HELD_FOLDERS];
    size_t nameEnd[MAX_HELD_FOLDERS];  // each folder's name ends here in names
    char names[PATH_BUFFER_SIZE];      // the names one after the other, without separators

    int Parent(int level) const { return level == 0 ? AT_FDCWD : fd[level - 1]; }

    // Whether level holds the folder name (length bytes) and that name still leads there.
    bool Reusable(int level, const char* name, size_t length) const {
        if (level >= count)
            return false;
        size_t begin = level == 0 ? 0 : nameEnd[level - 1];
        if (nameEnd[level] - begin != length || memcmp(names + begin, name, length) != 0)
            return false;
        struct stat info;
        return fstatat(Parent(level), name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISDIR(info.st_mode) && info.st_dev == device[level] && info.st_ino == inode[level];
    }

    void DropFrom(int level) {
        while (count > level)
            close(fd[--count]);
    }

    // Takes folder (the one named name, opened below Parent(level)) as level; false leaves
    // folder to the caller.
    bool Hold(int level, const char* name, size_t length, int folder) {
        DropFrom(level);
        size_t begin = level == 0 ? 0 : nameEnd[level - 1];
        struct stat info;
        if (level >= MAX_HELD_FOLDERS || begin + length >= sizeof names || fstat(folder, &info) != 0)
            return false;
        memcpy(names + begin, name, length);
        nameEnd[level] = begin + length;
        fd[level] = folder;
        device[level] = info.st_dev;
        inode[level] = info.st_ino;
        count = level + 1;
        return true;
    }
};

HeldFolders gHeld;  // extraction runs on one thread

// Opens every folder of path before its last component (creating missing ones when create is
// set); *parent receives the last one, *last the last component within path.
BelowResult WalkToParent(char* path, bool create, WalkedFolder& parent, const char** last,
                         char* linkName) {
    char* start = path;
    char* slash = strrchr(path, '/');
    if (path[0] == '/') {
        // Only the user can give an absolute name: its folders are theirs to choose.
        char keep = slash[1];
        slash[1] = 0;
        parent.Own(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        slash[1] = keep;
        *last = slash + 1;
        return parent.fd >= 0 ? BELOW_DONE : BELOW_FAILED;
    }
    // Below the held ones, folders are opened one after the other and closed behind.
    WalkedFolder deep;
    int folder = AT_FDCWD;
    int level = 0;
    for (;;) {
        char* end = strchr(start, '/');
        if (end == nullptr)
            break;
        *end = 0;
        size_t length = (size_t)(end - start);
        bool skip = length == 0 || strcmp(start, ".") == 0;
        if (!skip && strcmp(start, "..") == 0) {
            *end = '/';
            errno = EINVAL;
            return BELOW_FAILED;
        }
        if (!skip && gHeld.Reusable(level, start, length)) {
            folder = gHeld.fd[level++];
        } else if (!skip) {
            int next = openat(folder, start, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0 && errno == ENOENT && create && mkdirat(folder, start, 0777) == 0)
                next = openat(folder, start, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) {
                int error = errno;
                bool link = IsLinkAt(folder, start);
                *end = '/';
                if (link) {
                    NameLink(path, end, linkName);
                    return BELOW_LINK;
                }
                errno = error;
                return BELOW_FAILED;
            }
            if (deep.fd == AT_FDCWD && gHeld.Hold(level, start, length, next))
                level++;
            else
                deep.Own(next);
            folder = next;
        }
        *end = '/';
        start = end + 1;
    }
    *last = start;
    if (start[0] == 0 || strcmp(start, ".") == 0 || strcmp(start, "..") == 0) {
        errno = EINVAL;
        return BELOW_FAILED;
    }
    if (deep.fd != AT_FDCWD)
        parent.Own(deep.Release());
    else
        parent.Borrow(folder);
    return BELOW_DONE;
}

bool NativeName(const char* path, const wchar16* widePath, char* native) {
    if (!PosixName(path, widePath, native))
        return false;
    if (native[0] == 0) {
        errno = ENOENT;
        return false;
    }
    return true;
}

// The folder that holds path's last component, reached by the walk above: native receives the
// system's form of path, *name its last component.
BelowResult OpenParentOf(const char* path, const wchar16* widePath, bool create, char* native,
                         WalkedFolder& parent, const char** name, char* linkName) {
    linkName[0] = 0;
    if (!NativeName(path, widePath, native))
        return BELOW_FAILED;
    return WalkToParent(native, create, parent, name, linkName);
}

// The read-only attribute as the owner's write bit; folders stay writable, as a read-only
// folder would stop anything being extracted into it.
bool SetModeOfDescriptor(int fd, uint32_t attributes) {
    struct stat info;
    if (fstat(fd, &info) != 0)
        return false;
    mode_t mode = info.st_mode & 07777;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && !S_ISDIR(info.st_mode))
        mode &= (mode_t)~(S_IWUSR | S_IWGRP | S_IWOTH);
    else if ((attributes & FILE_ATTRIBUTE_READONLY) == 0 && (mode & S_IWUSR) == 0)
        mode |= S_IWUSR;
    return mode == (info.st_mode & 07777) || fchmod(fd, mode) == 0;
}

const SystemFileTime* UsableTime(const FileDateTime* time, SystemFileTime* storage) {
    return time != nullptr && time->year != 0 && ToSystemFileTime(*time, storage) ? storage : nullptr;
}

}  // namespace

namespace {

// replace: whatever stands at the name is removed, and missing folders are made; without it
// nothing on disk changes unless the file is made.
BelowResult CreateBelow(const char* path, const wchar16* widePath, bool replace, intptr_t* handle,
                        char* linkName) {
    char native[PATH_BUFFER_SIZE];
    WalkedFolder folder;
    const char* name = nullptr;
    BelowResult walked = OpenParentOf(path, widePath, replace, native, folder, &name, linkName);
    if (walked != BELOW_DONE)
        return walked;
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(folder.fd, name, flags, 0666);
    if (fd < 0 && errno == EEXIST) {
        if (!replace)
            return BELOW_EXISTS;
        // Replacing: the old name goes, so a link's target and a hard link's other names keep
        // their content.
        struct stat info;
        if (fstatat(folder.fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
            errno = EISDIR;
            return BELOW_FAILED;
        }
        if (unlinkat(folder.fd, name, 0) == 0 || errno == ENOENT)
            fd = openat(folder.fd, name, flags, 0666);
    }
    if (fd < 0)
        return BELOW_FAILED;
    *handle = fd;
    return BELOW_DONE;
}

}  // namespace

BelowResult CreateFileBelow(const char* path, const wchar16* widePath, intptr_t* handle,
                            char* linkName) {
    return CreateBelow(path, widePath, true, handle, linkName);
}

BelowResult CreateNewFileBelow(const char* path, const wchar16* widePath, intptr_t* handle,
                               char* linkName) {
    return CreateBelow(path, widePath, false, handle, linkName);
}

BelowResult MakeFolderBelow(const char* path, const wchar16* widePath, uint32_t attributes,
                            const FileDateTime* modification, const FileDateTime* creation,
                            const FileDateTime* access, bool applyToExisting, bool* created,
                            char* linkName) {
    (void)creation;  // POSIX keeps no creation time that could be set
    char native[PATH_BUFFER_SIZE];
    *created = false;
    WalkedFolder parent;
    const char* name = nullptr;
    BelowResult walked = OpenParentOf(path, widePath, true, native, parent, &name, linkName);
    if (walked != BELOW_DONE)
        return walked;
    *created = mkdirat(parent.fd, name, 0777) == 0;
    WalkedFolder folder;
    folder.Own(openat(parent.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0) {
        struct stat info;
        if (fstatat(parent.fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return BELOW_FAILED;
        if (S_ISLNK(info.st_mode)) {
            NameLink(native, name + strlen(name), linkName);
            return BELOW_LINK;
        }
        return S_ISDIR(info.st_mode) ? BELOW_FAILED : BELOW_NOT_FOLDER;
    }
    if (!*created && !applyToExisting)
        return BELOW_DONE;
    SetModeOfDescriptor(folder.fd, attributes);
    SystemFileTime times[2];
    const SystemFileTime* accessTime = UsableTime(access, &times[0]);
    const SystemFileTime* modificationTime = UsableTime(modification, &times[1]);
    SysSetTimes(folder.fd, nullptr, accessTime, modificationTime);
    return BELOW_DONE;
}

BelowResult DeleteBelow(const char* path, const wchar16* widePath, char* linkName) {
    char native[PATH_BUFFER_SIZE];
    WalkedFolder folder;
    const char* name = nullptr;
    BelowResult walked = OpenParentOf(path, widePath, false, native, folder, &name, linkName);
    if (walked != BELOW_DONE)
        return walked;
    return unlinkat(folder.fd, name, 0) == 0 ? BELOW_DONE : BELOW_FAILED;
}

bool ApplyAttributesToHandle(intptr_t handle, uint32_t attributes) {
    return handle >= 0 && SetModeOfDescriptor((int)handle, attributes);
}
