// POSIX back end of the folder scan: readdir over the pattern's folder, the name part matched
// with the Windows wildcard rules, and stat for sizes, attributes and times.
#define _FILE_OFFSET_BITS 64
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/charset.h"
#include "platform/dir_scan.h"
#include "platform/paths.h"
#include "platform/posix/posix_names.h"

namespace {

// What findHandle points at while a wildcard scan runs.
struct PosixSearch {
    DIR* folder;
    char shownFolder[PATH_BUFFER_SIZE];  // the folder part as the pattern writes it
    char systemFolder[PATH_BUFFER_SIZE];  // the same for system calls ("." when empty)
    char mask[PATH_BUFFER_SIZE];
};

SystemFileTime FileTimeOf(const struct timespec& time) {
    return (SystemFileTime)((int64_t)time.tv_sec * 10000000 + time.tv_nsec / 100 +
                            (int64_t)UNIX_EPOCH_FILE_TIME);
}

// Fills entry from a stat result; path is the full name as shown (narrow, UTF-8), systemName
// the system's name relative to folder (a scan's open folder, so the kernel need not walk the
// whole path again, or AT_FDCWD).
bool FillEntry(FoundEntry& entry, const char* shownPath, int folder, const char* systemName) {
    // A link is described by what it points to, when that exists.
    struct stat info;
    if (fstatat(folder, systemName, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    entry.isLink = S_ISLNK(info.st_mode);
    struct stat target;
    if (entry.isLink && fstatat(folder, systemName, &target, 0) == 0)
        info = target;
    entry.unixMode = (uint32_t)info.st_mode;
    if (strlen(shownPath) >= sizeof(entry.name))
        return false;
    CopyBounded(entry.name, shownPath, sizeof(entry.name));
    if (IsPlainAscii(entry.name))
        entry.wideName[0] = 0;
    else
        AnsiToWide(entry.name, entry.wideName, PATH_BUFFER_SIZE);
    entry.shortName[0] = 0;
    entry.size = S_ISDIR(info.st_mode) ? 0 : (uint64_t)info.st_size;
    entry.attributes = AttributesFromStat(info);
    entry.isFolder = IsFolderAttribute(entry.attributes);
    FromSystemFileTime(entry.modified, FileTimeOf(info.st_mtim));
    FromSystemFileTime(entry.accessed, FileTimeOf(info.st_atim));
    ResetTime(entry.created);  // not kept by POSIX file systems in stat
    entry.dosTime = ToDosTime(entry.modified);
    return true;
}

// The pattern as one UTF-8 string: the wide one wins when given.
bool SearchPattern(const char* pattern, const wchar16* widePattern, char* output) {
    if (widePattern != nullptr && widePattern[0] != 0)
        return WideToUtf8(widePattern, output, PATH_BUFFER_SIZE);
    if (strlen(pattern) >= (size_t)PATH_BUFFER_SIZE)
        return false;
    CopyBounded(output, pattern, PATH_BUFFER_SIZE);
    return true;
}

bool JoinPath(char* output, const char* folder, const char* name) {
    size_t folderLength = strlen(folder);
    size_t nameLength = strlen(name);
    if (folderLength + nameLength + 1 > (size_t)PATH_BUFFER_SIZE)
        return false;
    memcpy(output, folder, folderLength);
    memcpy(output + folderLength, name, nameLength + 1);
    return true;
}

bool NextFromSearch(PosixSearch* search, FoundEntry& entry) {
    for (;;) {
        struct dirent* found = readdir(search->folder);
        if (found == nullptr)
            return false;
        // "." and ".." are never returned: no need to look at them.
        const char* name = found->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (!WildcardMatch(search->mask, found->d_name))
            continue;
        char shown[PATH_BUFFER_SIZE];
        char system[PATH_BUFFER_SIZE];
        if (!JoinPath(shown, search->shownFolder, found->d_name) ||
            !JoinPath(system, search->systemFolder, found->d_name))
            continue;
        if (FillEntry(entry, shown, dirfd(search->folder), found->d_name))
            return true;
    }
}

void EndSearch(intptr_t handle) {
    PosixSearch* search = reinterpret_cast<PosixSearch*>(handle);
    closedir(search->folder);
    free(search);
}

}  // namespace

FolderScanner::FolderScanner() : firstStep(true), findHandle(-1) {
    pattern[0] = 0;
    widePattern[0] = 0;
}

FolderScanner::~FolderScanner() {
    CloseSearch();
}

void FolderScanner::CloseSearch() {
    if (findHandle != -1)
        EndSearch(findHandle);
    findHandle = -1;
}

void FolderScanner::SetPattern(const char* newPattern, const wchar16* newWidePattern) {
    CloseSearch();
    CopyBounded(pattern, newPattern, PATH_BUFFER_SIZE);
    if (newWidePattern != nullptr && newWidePattern[0] != 0)
        WideCopyBounded(widePattern, newWidePattern, PATH_BUFFER_SIZE);
    else
        AnsiToWide(pattern, widePattern, PATH_BUFFER_SIZE);
    firstStep = true;
}

bool FolderScanner::NextEntry(FoundEntry& entry) {
    if (pattern[0] == 0 && widePattern[0] == 0)
        return false;
    for (;;) {
        if (firstStep) {
            firstStep = false;
            char full[PATH_BUFFER_SIZE];
            if (!SearchPattern(pattern, widePattern, full))
                return false;
            if (!ContainsWildcards(full, nullptr)) {
                // A plain name finds at most itself; there is nothing to continue.
                if (!FindOne(full, nullptr, entry))
                    return false;
            } else {
                PosixSearch* search = static_cast<PosixSearch*>(malloc(sizeof(PosixSearch)));
                if (search == nullptr)
                    return false;
                CopyFolderPart(full, search->shownFolder, PATH_BUFFER_SIZE);
                CopyBounded(search->mask, NamePart(full), PATH_BUFFER_SIZE);
                if (search->shownFolder[0] == 0 || !PosixName(search->shownFolder, nullptr, search->systemFolder))
                    CopyBounded(search->systemFolder, search->shownFolder[0] == 0 ? "./" : "", PATH_BUFFER_SIZE);
                search->folder = opendir(search->systemFolder);
                if (search->folder == nullptr) {
                    free(search);
                    return false;
                }
                findHandle = reinterpret_cast<intptr_t>(search);
                if (!NextFromSearch(search, entry))
                    return false;
            }
        } else {
            if (findHandle == -1 || !NextFromSearch(reinterpret_cast<PosixSearch*>(findHandle), entry))
                return false;
        }
        const char* part = NamePart(entry.name);
        if (strcmp(part, ".") != 0 && strcmp(part, "..") != 0)
            return true;
    }
}

bool FolderScanner::FindOne(const char* name, const wchar16* wideName, FoundEntry& entry) {
    if (ContainsWildcards(name, wideName))
        return false;
    char shown[PATH_BUFFER_SIZE];
    char system[PATH_BUFFER_SIZE];
    if (!SearchPattern(name != nullptr ? name : "", wideName, shown) || shown[0] == 0 ||
        !PosixName(shown, nullptr, system))
        return false;
    return FillEntry(entry, shown, AT_FDCWD, system);
}
