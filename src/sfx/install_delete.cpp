// The Delete command: removes what matches a mask relative to the destination before
// extraction ('..' reaches beside it, as scripts that clear an older version expect). Removal
// never follows a link, and the system's folders, drive roots and the destination itself are
// never removed; wildcards in a drive's root stop at the first folder.
#include <stdio.h>
#include <string.h>

#include "platform/charset.h"
#include "platform/dir_scan.h"
#include "platform/paths.h"
#include "platform/protected_paths.h"
#include "platform/remove_tree.h"
#include "platform/system.h"
#include "run/error_reporter.h"
#include "sfx/install_actions.h"
#include "sfx/install_folders.h"

namespace {

// NT 4's shell removed folder trees unreliably, so there a matched folder takes the file path.
const int NT4_MAJOR_VERSION = 4;
const int MOVE_ASIDE_ATTEMPTS = 100000;

}  // namespace

bool IsRootFolder(const char* current) {
    size_t length = strlen(current);
    if (length < 4)
        return true;
    char root[PATH_BUFFER_SIZE];
    RootOfPath(current, root);
    return strlen(root) >= length;
}

namespace {

// Folder paths compare as the system compares names.
bool SamePathPrefix(const char* a, const char* b, size_t length) {
#ifdef _WIN32
    return CompareNoCaseN(a, b, length) == 0;
#else
    return strncmp(a, b, length) == 0;
#endif
}

size_t LengthWithoutTrailingSeparators(const char* path) {
    size_t length = strlen(path);
    while (length > 0 && IsSeparator((uint8_t)path[length - 1]))
        length--;
    return length;
}

// A drive or share root, or the POSIX root.
bool NamesRoot(const char* fullPath) {
    char root[PATH_BUFFER_SIZE];
    RootOfPath(fullPath, root);
    return LengthWithoutTrailingSeparators(fullPath) <= LengthWithoutTrailingSeparators(root);
}

}  // namespace

bool IsSameOrAbove(const char* path, const char* folder) {
    size_t length = LengthWithoutTrailingSeparators(path);
    size_t folderLength = LengthWithoutTrailingSeparators(folder);
    if (length > folderLength || !SamePathPrefix(path, folder, length))
        return false;
    return length == folderLength || IsSeparator((uint8_t)folder[length]);
}

namespace {

// Why a match must stay, or null: removing it would take the destination or a system folder
// with it.
const char* ProtectedReason(const char* match, const char* current) {
    if (IsSameOrAbove(match, current))
        return "the destination";
    char folders[SYSTEM_FOLDER_CAPACITY][PATH_BUFFER_SIZE];
    int count = SystemFolders(folders, SYSTEM_FOLDER_CAPACITY);
    for (int i = 0; i < count; i++)
        if (IsSameOrAbove(match, folders[i]))
            return "a system folder";
    return nullptr;
}

// How much of the search folder's path the user chose: the components it shares with the
// destination's path. Every folder after that must be a real one, or a link there would steer
// the removal to wherever it points.
size_t TrustedLength(const char* folder, const char* current) {
    size_t shared = 0;
    for (size_t i = 0;; i++) {
        bool folderEnd = folder[i] == 0 || IsSeparator((uint8_t)folder[i]);
        bool currentEnd = current[i] == 0 || IsSeparator((uint8_t)current[i]);
        if (folderEnd && currentEnd && SamePathPrefix(folder, current, i))
            shared = i;
        if (folder[i] == 0 || current[i] == 0)
            break;
    }
    return shared;
}

// '.' and '..' are resolved here, by name, as Windows resolves them, so that the checks see
// exactly what is searched. The name part stays as written unless it is '.' or '..' itself: the
// full-path call would drop the dot of a mask like "*." and widen it to every name.
bool ResolveDots(char* pattern) {
    const char* name = NamePart(pattern);
    bool dotsOnly = strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
    if (name[0] == 0 || dotsOnly) {
        ExpandFullPath(pattern, pattern);
        ToNativeSeparators(pattern);
        return true;
    }
    char kept[PATH_BUFFER_SIZE];
    CopyBounded(kept, name, sizeof kept);
    char folder[PATH_BUFFER_SIZE];
    CopyFolderPart(pattern, folder, sizeof folder);
    ExpandFullPath(folder, folder);
    ToNativeSeparators(folder);
    size_t length = strlen(folder);
    const char* separator = length > 0 && IsSeparator((uint8_t)folder[length - 1]) ? "" : "\\";
    size_t written = (size_t)snprintf(pattern, PATH_BUFFER_SIZE, "%s%s%s", folder, separator, kept);
    ToNativeSeparators(pattern);
    return written < (size_t)PATH_BUFFER_SIZE;
}

void LogRefusal(const char* mask, const char* reason) {
    AppendInfoLine("Delete=%s: not done, it would remove %s", mask, reason);
}

// A file that cannot be deleted (in use, no rights) is renamed out of the way and, where the
// system offers it, deleted at the next restart.
void MoveAside(MatchFolder& search, const FoundEntry& entry) {
    char aside[PATH_BUFFER_SIZE + 32];
    for (int n = 0; n < MOVE_ASIDE_ATTEMPTS; n++) {
        snprintf(aside, sizeof aside, "%s.%d.tmp", entry.name, n);
        if (strlen(aside) >= (size_t)PATH_BUFFER_SIZE)
            return;
        if (search.Exists(aside, nullptr))
            continue;
        if (search.Rename(entry, aside) && NtMajorVersion() != 0)
            DeleteAtRestart(aside);
        return;
    }
}

}  // namespace

void DeleteMatches(const char* mask) {
    if (mask[0] == 0) {
        LogRefusal(mask, "the whole destination");
        return;
    }
    char current[PATH_BUFFER_SIZE];
    if (!GetCurrentFolder(current, sizeof current))
        return;
    char pattern[PATH_BUFFER_SIZE];
    size_t length = strlen(current);
    const char* separator = length > 0 && IsSeparator((uint8_t)current[length - 1]) ? "" : "\\";
    if ((size_t)snprintf(pattern, sizeof pattern, "%s%s%s", current, separator, mask) >= sizeof pattern)
        return;
    ToNativeSeparators(pattern);
    if (!ResolveDots(pattern))
        return;
    if (NamesRoot(pattern)) {
        LogRefusal(mask, "a drive's root");
        return;
    }
    char folder[PATH_BUFFER_SIZE];
    CopyFolderPart(pattern, folder, sizeof folder);
    MatchFolder search;
    char linkName[PATH_BUFFER_SIZE];
    BelowResult opened = search.Open(folder, TrustedLength(folder, current), NamePart(pattern), linkName);
    if (opened == BELOW_LINK) {
        AppendInfoLine("Delete=%s: not done, %s is a link", mask, linkName);
        return;
    }
    if (opened != BELOW_DONE)
        return;
    bool wildcards = strchr(mask, '*') != nullptr || strchr(mask, '?') != nullptr;
    bool rootFolder = IsRootFolder(current) || NamesRoot(folder);

    FoundEntry entry;
    while (search.NextEntry(entry)) {
        const char* reason = ProtectedReason(entry.name, current);
        if (reason != nullptr) {
            LogRefusal(entry.name, reason);
            continue;
        }
        // NT 4 takes a folder down the file path, where the plain delete fails and it moves aside.
        bool treeRemoval = !entry.isFolder || NtMajorVersion() != NT4_MAJOR_VERSION;
        if (entry.isFolder && treeRemoval && wildcards && rootFolder)
            break;
        if (treeRemoval && search.Remove(entry))
            continue;
        const wchar16* wide = entry.wideName[0] != 0 ? entry.wideName : nullptr;
        if (search.Exists(entry.name, wide))
            MoveAside(search, entry);
    }
}

