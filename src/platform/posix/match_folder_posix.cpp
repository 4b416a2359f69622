// POSIX back end of the Delete command's search: the folder is reached with openat and
// O_NOFOLLOW below the part of its path the user chose, listed through that descriptor, and its
// matches are removed or renamed relative to it.
#define _FILE_OFFSET_BITS 64
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/posix/posix_names.h"
#include "platform/remove_tree.h"

namespace {

// Per-search state kept behind MatchFolder's state. Once Open succeeds, folder ends in '/'. After
// fdopendir, listing owns fd, so the destructor closes only one of them.
struct PosixMatch {
    int fd = -1;
    DIR* listing = nullptr;  // for a wildcard mask; owns fd then
    bool plainDone = false;  // a plain name finds at most itself
    char folder[PATH_BUFFER_SIZE];
    size_t folderLength = 0;
    char mask[PATH_BUFFER_SIZE];
};

PosixMatch* StateOf(intptr_t state) {
    return reinterpret_cast<PosixMatch*>(state);
}

// The name inside the open folder of a full name the search gave out, or null.
const char* InnerName(const PosixMatch* match, const char* name) {
    // The name must start with the folder text and leave one non-empty component. For folder
    // "a/b/", "a/b/x.txt" gives "x.txt", while "a/b/c/x" and "a/b/" give null.
    if (match == nullptr || strncmp(name, match->folder, match->folderLength) != 0)
        return nullptr;
    const char* inner = name + match->folderLength;
    return inner[0] != 0 && strchr(inner, '/') == nullptr ? inner : nullptr;
}

bool FillEntry(const PosixMatch* match, const char* name, FoundEntry& entry) {
    struct stat info;
    // AT_SYMLINK_NOFOLLOW reports a link as itself, not its target. The entry's name is folder
    // plus name, and a truncated name fails the entry.
    if (fstatat(match->fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (snprintf(entry.name, sizeof entry.name, "%s%s", match->folder, name) >= (int)sizeof entry.name)
        return false;
    entry.wideName[0] = 0;
    entry.shortName[0] = 0;
    entry.attributes = AttributesFromStat(info);
    entry.isFolder = S_ISDIR(info.st_mode);
    entry.size = entry.isFolder ? 0 : (uint64_t)info.st_size;
    entry.dosTime = 0;
    ResetTime(entry.modified);
    ResetTime(entry.created);
    ResetTime(entry.accessed);
    return true;
}

// Opens the folder: the trusted part as usual, then one component at a time, never a link.
BelowResult OpenFolder(PosixMatch* match, size_t trustedLength, char* linkName) {
    char* path = match->folder;
    if (trustedLength > match->folderLength)
        trustedLength = match->folderLength;
    // The trusted prefix is cut off and opened by name, following links. An empty prefix opens "/"
    // for an absolute folder, else ".". For "/home/u/x/" with trustedLength 8, "/home/u/" is
    // opened this way and "x" is opened below it with O_NOFOLLOW.
    char keep = path[trustedLength];
    path[trustedLength] = 0;
    match->fd = open(path[0] == 0 ? (match->folder[0] == '/' ? "/" : ".") : path,
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    path[trustedLength] = keep;
    if (match->fd < 0)
        return BELOW_FAILED;
    char* start = path + trustedLength;
    for (;;) {
        while (*start == '/')
            start++;
        char* end = strchr(start, '/');
        // folder ends in '/', so no further separator means every component has been opened.
        if (end == nullptr)
            return BELOW_DONE;
        *end = 0;
        // "." and ".." would move the descriptor without the link check, so the walk refuses them.
        if (strcmp(start, ".") == 0 || strcmp(start, "..") == 0) {
            *end = '/';
            return BELOW_FAILED;
        }
        int next = openat(match->fd, start, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info;
        // O_NOFOLLOW makes openat fail on a link. fstatat then tells a link apart from other
        // failures so it can be reported.
        bool link = next < 0 && fstatat(match->fd, start, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(info.st_mode);
        *end = '/';
        if (link) {
            // linkName gets the path up to and including the link's component, cut to the buffer
            // size.
            CopyBounded(linkName, path, (size_t)(end - path) + 1 < (size_t)PATH_BUFFER_SIZE
                                            ? (size_t)(end - path) + 1
                                            : (size_t)PATH_BUFFER_SIZE);
            return BELOW_LINK;
        }
        if (next < 0)
            return BELOW_FAILED;
        // The parent's descriptor is dropped, so only the innermost folder stays open.
        close(match->fd);
        match->fd = next;
        start = end + 1;
    }
}

}  // namespace

MatchFolder::MatchFolder() : state(0) {}

MatchFolder::~MatchFolder() {
    PosixMatch* match = StateOf(state);
    if (match == nullptr)
        return;
    if (match->listing != nullptr)
        closedir(match->listing);
    else if (match->fd >= 0)
        close(match->fd);
    delete match;
}

BelowResult MatchFolder::Open(const char* folder, size_t trustedLength, const char* mask, char* linkName) {
    linkName[0] = 0;
    // Each object opens at most once.
    if (state != 0)
        return BELOW_FAILED;
    PosixMatch* match = new (std::nothrow) PosixMatch;
    if (match == nullptr)
        return BELOW_FAILED;
    // state is set before any check that can fail, so the destructor frees the state and any
    // descriptor on every failure path.
    state = reinterpret_cast<intptr_t>(match);
    if (!PosixName(folder, nullptr, match->folder) || strlen(mask) >= sizeof match->mask)
        return BELOW_FAILED;
    CopyBounded(match->mask, mask, sizeof match->mask);
    match->folderLength = strlen(match->folder);
    if (match->folderLength == 0 || match->folder[match->folderLength - 1] != '/')
        return BELOW_FAILED;
    BelowResult opened = OpenFolder(match, trustedLength, linkName);
    // Only a wildcard mask needs a listing. A plain name is looked up through fd by FillEntry.
    if (opened != BELOW_DONE || !ContainsWildcards(mask, nullptr))
        return opened;
    // On success the stream takes over fd. On failure fd stays open for the destructor.
    match->listing = fdopendir(match->fd);
    return match->listing != nullptr ? BELOW_DONE : BELOW_FAILED;
}

bool MatchFolder::NextEntry(FoundEntry& entry) {
    PosixMatch* match = StateOf(state);
    if (match == nullptr || match->fd < 0)
        return false;
    if (match->listing == nullptr) {
        // An empty mask (a path ending in a separator) names no entry.
        if (match->plainDone || match->mask[0] == 0 || strchr(match->mask, '/') != nullptr)
            return false;
        match->plainDone = true;
        return FillEntry(match, match->mask, entry);
    }
    for (;;) {
        struct dirent* found = readdir(match->listing);
        if (found == nullptr)
            return false;
        const char* name = found->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || !WildcardMatch(match->mask, name))
            continue;
        // An entry whose stat fails or whose full name does not fit is skipped, not reported.
        if (FillEntry(match, name, entry))
            return true;
    }
}

bool MatchFolder::Remove(const FoundEntry& entry) {
    const char* inner = InnerName(StateOf(state), entry.name);
    // Removal goes through the folder's descriptor, so the folder's path is not looked up again.
    return inner != nullptr && RemoveTreeAt(StateOf(state)->fd, inner);
}

bool MatchFolder::Exists(const char* name, const wchar16*) const {
    const char* inner = InnerName(StateOf(state), name);
    struct stat info;
    return inner != nullptr && fstatat(StateOf(state)->fd, inner, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool MatchFolder::Rename(const FoundEntry& entry, const char* newName) {
    PosixMatch* match = StateOf(state);
    const char* from = InnerName(match, entry.name);
    const char* to = InnerName(match, newName);
    // Both names must lie directly in the opened folder, so a rename never moves an entry
    // elsewhere.
    return from != nullptr && to != nullptr && renameat(match->fd, from, match->fd, to) == 0;
}
