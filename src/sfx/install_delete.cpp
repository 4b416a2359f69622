// The Delete command: removes what matches a mask in the destination before extraction. A mask
// never reaches outside the destination (no absolute masks, no '..' climbing out, no folder
// link leading elsewhere), and wildcards in a drive's root stop at the first folder.
#include <stdio.h>
#include <string.h>

#include "platform/charset.h"
#include "platform/dir_scan.h"
#include "platform/paths.h"
#include "platform/system.h"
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

bool IsNameComponent(const char* start, size_t length) {
    return length > 0 && !(length == 1 && start[0] == '.') && !(length == 2 && start[0] == '.' && start[1] == '.');
}

// The mask names something below the current directory: relative, never climbing above it,
// and ending in a name (not '.', '..' or a separator, which would mean the destination itself).
bool MaskStaysInside(const char* mask) {
    if (mask[0] == 0 || IsSeparator((uint8_t)mask[0]) || StartsWithDrive(mask))
        return false;
    int depth = 0;
    const char* start = mask;
    for (const char* p = mask;; p = NextChar(p)) {
        if (*p != 0 && !IsSeparator((uint8_t)*p))
            continue;
        size_t length = (size_t)(p - start);
        if (length == 2 && start[0] == '.' && start[1] == '.') {
            if (--depth < 0)
                return false;
        } else if (IsNameComponent(start, length)) {
            depth++;
        }
        if (*p == 0)
            return IsNameComponent(start, length) && depth > 0;
        start = p + 1;
    }
}

// The folder a pattern searches must really lie inside the current directory: a link in the
// mask's folder part could lead anywhere. The system resolves it when the folder is entered.
bool FolderPartStaysInside(const char* current, const char* pattern) {
    char folder[PATH_BUFFER_SIZE];
    CopyFolderPart(pattern, folder, sizeof folder);
    size_t currentLength = strlen(current);
    if (strlen(folder) <= currentLength + 1)
        return true;  // the current directory itself
    char resolved[PATH_BUFFER_SIZE];
    bool entered = SetCurrentFolder(folder);
    bool known = entered && GetCurrentFolder(resolved, sizeof resolved);
    SetCurrentFolder(current);
    if (!known)
        return false;
#ifdef _WIN32
    bool samePrefix = CompareNoCaseN(resolved, current, currentLength) == 0;
#else
    bool samePrefix = strncmp(resolved, current, currentLength) == 0;
#endif
    return samePrefix &&
           (IsSeparator((uint8_t)resolved[currentLength]) || IsSeparator((uint8_t)current[currentLength - 1]));
}

// A file that cannot be deleted (in use, no rights) is renamed out of the way and, where the
// system offers it, deleted at the next restart.
void MoveAside(const char* name) {
    char aside[PATH_BUFFER_SIZE + 32];
    for (int n = 0; n < MOVE_ASIDE_ATTEMPTS; n++) {
        snprintf(aside, sizeof aside, "%s.%d.tmp", name, n);
        if (strlen(aside) >= (size_t)PATH_BUFFER_SIZE)
            return;
        if (PathExists(aside, nullptr))
            continue;
        if (MoveByName(name, aside) && NtMajorVersion() != 0)
            DeleteAtRestart(aside);
        return;
    }
}

}  // namespace

void DeleteMatches(const char* mask) {
    char current[PATH_BUFFER_SIZE];
    if (!GetCurrentFolder(current, sizeof current) || !MaskStaysInside(mask))
        return;
    char pattern[PATH_BUFFER_SIZE];
    size_t length = strlen(current);
    const char* separator = length > 0 && IsSeparator((uint8_t)current[length - 1]) ? "" : "\\";
    if ((size_t)snprintf(pattern, sizeof pattern, "%s%s%s", current, separator, mask) >= sizeof pattern)
        return;
    ToNativeSeparators(pattern);
    if (!FolderPartStaysInside(current, pattern))
        return;
    bool wildcards = strchr(mask, '*') != nullptr || strchr(mask, '?') != nullptr;

    FolderScanner scanner;
    scanner.SetPattern(pattern);
    FoundEntry entry;
    while (scanner.NextEntry(entry)) {
        const wchar16* wide = entry.wideName[0] != 0 ? entry.wideName : nullptr;
        if (entry.isFolder && NtMajorVersion() != NT4_MAJOR_VERSION) {
            if (wildcards && IsRootFolder(current))
                break;
            RemoveFolderTree(entry.name, wide);
        }
        if (!PathExists(entry.name, wide))
            continue;
        // Links go by the plain delete, before any attribute is touched through them.
        if (DeleteByName(entry.name, wide))
            continue;
        ResetAttributes(entry.name, wide);
        if (!DeleteByName(entry.name, wide))
            MoveAside(entry.name);
    }
}
