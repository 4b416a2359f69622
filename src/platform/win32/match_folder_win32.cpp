// Windows back end of the Delete command's search, by name: the folders of the path below the
// part the user chose are checked for reparse points as their attributes show them, then the
// folder is searched with the folder scanner and matches are removed by their full names.
#include <windows.h>

#include <string.h>

#include <new>

#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/remove_tree.h"
#include "platform/system.h"

namespace {

struct WindowsMatch {
    FolderScanner scanner;
};

bool IsReparsePoint(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

const wchar16* WideOf(const FoundEntry& entry) {
    return entry.wideName[0] != 0 ? entry.wideName : nullptr;
}

}  // namespace

MatchFolder::MatchFolder() : state(0) {}

MatchFolder::~MatchFolder() {
    delete reinterpret_cast<WindowsMatch*>(state);
}

BelowResult MatchFolder::Open(const char* folder, size_t trustedLength, const char* mask, char* linkName) {
    linkName[0] = 0;
    size_t length = strlen(folder);
    if (state != 0 || length + strlen(mask) >= (size_t)PATH_BUFFER_SIZE)
        return BELOW_FAILED;
    char prefix[PATH_BUFFER_SIZE];
    for (size_t i = trustedLength + 1; i <= length; i++) {
        if (i < length && !IsSeparator((uint8_t)folder[i]))
            continue;
        memcpy(prefix, folder, i);
        prefix[i] = 0;
        if (IsReparsePoint(prefix)) {
            CopyBounded(linkName, prefix, PATH_BUFFER_SIZE);
            return BELOW_LINK;
        }
    }
    WindowsMatch* match = new (std::nothrow) WindowsMatch;
    if (match == nullptr)
        return BELOW_FAILED;
    state = reinterpret_cast<intptr_t>(match);
    // A pattern ending in a separator finds nothing, as the system's search does.
    if (mask[0] != 0) {
        char pattern[PATH_BUFFER_SIZE];
        memcpy(pattern, folder, length);
        CopyBounded(pattern + length, mask, PATH_BUFFER_SIZE - length);
        match->scanner.SetPattern(pattern);
    }
    return BELOW_DONE;
}

bool MatchFolder::NextEntry(FoundEntry& entry) {
    WindowsMatch* match = reinterpret_cast<WindowsMatch*>(state);
    return match != nullptr && match->scanner.NextEntry(entry);
}

bool MatchFolder::Remove(const FoundEntry& entry) {
    return RemoveTreeNoFollow(entry.name, WideOf(entry));
}

bool MatchFolder::Exists(const char* name, const wchar16* wideName) const {
    return PathExists(name, wideName);
}

bool MatchFolder::Rename(const FoundEntry& entry, const char* newName) {
    return MoveByName(entry.name, newName);
}
