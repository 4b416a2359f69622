// Windows back end of the Delete command's search: below the part of its path the user chose,
// the folder is reached with the held walk (each folder opened relative to the one before, never
// through a reparse point), listed through its handle and matched with the portable wildcard
// rules; matches are removed or renamed relative to that handle. Windows 9x, which has no
// reparse points, keeps the system's search by name.
#include <windows.h>

#include <stddef.h>
#include <string.h>

#include <new>

#include "platform/below_walk.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/remove_tree.h"
#include "platform/system.h"
#include "platform/win32/handles_win32.h"
#include "platform/win32/remove_tree_win32.h"
#include "platform/win32/win32_names.h"

namespace {

const DWORD LISTING_SIZE = 8192;

struct WindowsMatch {
    bool byName = false;         // Windows 9x: the folder scanner searches by name
    FolderScanner scanner;
    HeldFolders held;            // the searched folder is held.Last()
    wchar16 folder[PATH_BUFFER_SIZE];  // its path, ending in a separator
    size_t folderLength = 0;
    char mask[PATH_BUFFER_SIZE];
    bool started = false;        // the listing was read from the start
    DWORD offset = LISTING_SIZE;  // of the next record, LISTING_SIZE when the batch is used up
    union {
        FolderEntryRecord first;
        BYTE bytes[LISTING_SIZE];
    } listing;
};

WindowsMatch* StateOf(intptr_t state) {
    return reinterpret_cast<WindowsMatch*>(state);
}

bool IsDotName(const WCHAR* name, size_t length) {
    return (length == 1 && name[0] == L'.') || (length == 2 && name[0] == L'.' && name[1] == L'.');
}

// The path up to and including the first trustedLength characters, as the walk's base: a cut
// at a separator keeps it; no shared part at all (another drive or share) starts at the root.
bool BaseOf(const char* folder, size_t trustedLength, wchar16* wideBase) {
    char base[PATH_BUFFER_SIZE];
    if (trustedLength == 0) {
        RootOfPath(folder, base);
    } else {
        size_t length = trustedLength + (IsSeparator((uint8_t)folder[trustedLength]) ? 1 : 0);
        CopyBounded(base, folder, length + 1 < (size_t)PATH_BUFFER_SIZE ? length + 1 : PATH_BUFFER_SIZE);
    }
    return base[0] != 0 && AnsiToWide(base, wideBase, PATH_BUFFER_SIZE);
}

// The name inside the searched folder of a full name the search gave out (narrow or wide), in
// UTF-16; false when it is not directly inside.
bool InnerName(const WindowsMatch* match, const char* name, const wchar16* wideName, wchar16* inner) {
    wchar16 wide[PATH_BUFFER_SIZE];
    if (wideName == nullptr || wideName[0] == 0) {
        if (!AnsiToWide(name, wide, PATH_BUFFER_SIZE))
            return false;
        wideName = wide;
    }
    if (match == nullptr || match->byName ||
        memcmp(wideName, match->folder, match->folderLength * sizeof(wchar16)) != 0)
        return false;
    const wchar16* rest = wideName + match->folderLength;
    for (size_t i = 0; rest[i] != 0; i++)
        if (rest[i] == '\\' || rest[i] == '/')
            return false;
    if (rest[0] == 0)
        return false;
    WideCopyBounded(inner, rest, PATH_BUFFER_SIZE);
    return true;
}

// The full name of an entry inside the searched folder.
void FullName(const WindowsMatch* match, const wchar16* inner, wchar16* path) {
    WideCopyBounded(path, match->folder, PATH_BUFFER_SIZE);
    WideCopyBounded(path + match->folderLength, inner, PATH_BUFFER_SIZE - match->folderLength);
}

// The next record of the listing that matches the mask, filled into entry.
bool NextMatch(WindowsMatch* match, FoundEntry& entry) {
    for (;;) {
        if (match->offset >= LISTING_SIZE) {
            if (!ReadFolderEntries(match->held.Last(), match->listing.bytes, LISTING_SIZE, !match->started))
                return false;
            match->started = true;
            match->offset = 0;
        }
        const FolderEntryRecord* record =
            reinterpret_cast<const FolderEntryRecord*>(match->listing.bytes + match->offset);
        size_t nameLength = record->fileNameLength / sizeof(WCHAR);
        bool fits = match->offset + offsetof(FolderEntryRecord, fileName) + record->fileNameLength <= LISTING_SIZE &&
                    match->folderLength + nameLength < (size_t)PATH_BUFFER_SIZE;
        match->offset = record->nextEntryOffset == 0 ? LISTING_SIZE : match->offset + record->nextEntryOffset;
        if (!fits || IsDotName(record->fileName, nameLength))
            continue;
        memcpy(entry.wideName, match->folder, match->folderLength * sizeof(wchar16));
        memcpy(entry.wideName + match->folderLength, record->fileName, nameLength * sizeof(wchar16));
        entry.wideName[match->folderLength + nameLength] = 0;
        // A name the code page cannot show is matched as it converts; its removal uses the
        // exact name all the same.
        char name[PATH_BUFFER_SIZE];
        WideToAnsi(entry.wideName + match->folderLength, name, sizeof name);
        if (!WildcardMatch(match->mask, name))
            continue;
        WideToAnsi(entry.wideName, entry.name, sizeof entry.name);
        entry.shortName[0] = 0;
        entry.attributes = record->fileAttributes;
        entry.isFolder = !IsReparsePoint(record->fileAttributes) &&
                         (record->fileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.size = entry.isFolder ? 0 : (uint64_t)record->endOfFile.QuadPart;
        entry.dosTime = 0;
        ResetTime(entry.modified);
        ResetTime(entry.created);
        ResetTime(entry.accessed);
        return true;
    }
}

}  // namespace

MatchFolder::MatchFolder() : state(0) {}

MatchFolder::~MatchFolder() {
    delete StateOf(state);
}

BelowResult MatchFolder::Open(const char* folder, size_t trustedLength, const char* mask, char* linkName) {
    linkName[0] = 0;
    size_t length = strlen(folder);
    if (state != 0 || length == 0 || length + strlen(mask) >= (size_t)PATH_BUFFER_SIZE ||
        trustedLength > length || !IsSeparator((uint8_t)folder[length - 1]))
        return BELOW_FAILED;
    WindowsMatch* match = new (std::nothrow) WindowsMatch;
    if (match == nullptr)
        return BELOW_FAILED;
    state = reinterpret_cast<intptr_t>(match);
    CopyBounded(match->mask, mask, sizeof match->mask);
    if (NtMajorVersion() == 0) {
        match->byName = true;
        // A pattern ending in a separator finds nothing, as the system's search does.
        if (mask[0] != 0) {
            char pattern[PATH_BUFFER_SIZE];
            memcpy(pattern, folder, length);
            CopyBounded(pattern + length, mask, PATH_BUFFER_SIZE - length);
            match->scanner.SetPattern(pattern);
        }
        return BELOW_DONE;
    }
    wchar16 base[PATH_BUFFER_SIZE];
    if (!AnsiToWide(folder, match->folder, PATH_BUFFER_SIZE) || !BaseOf(folder, trustedLength, base))
        return BELOW_FAILED;
    match->folderLength = WideLength(match->folder);
    size_t baseLength = WideLength(base);
    if (baseLength > match->folderLength || !match->held.OpenBase(match->folder, baseLength))
        return BELOW_FAILED;
    size_t lastStart = 0;
    wchar16 link[PATH_BUFFER_SIZE];
    BelowResult walked = WalkFolders(match->folder, baseLength, false, match->held, &lastStart, link);
    if (walked == BELOW_LINK && !WideToAnsi(link, linkName, PATH_BUFFER_SIZE))
        linkName[0] = 0;
    return walked;
}

bool MatchFolder::NextEntry(FoundEntry& entry) {
    WindowsMatch* match = StateOf(state);
    if (match == nullptr)
        return false;
    if (match->byName)
        return match->scanner.NextEntry(entry);
    // An empty mask (a path ending in a separator) names no entry.
    return match->mask[0] != 0 && NextMatch(match, entry);
}

bool MatchFolder::Remove(const FoundEntry& entry) {
    WindowsMatch* match = StateOf(state);
    if (match != nullptr && match->byName)
        return RemoveTreeNoFollow(entry.name, entry.wideName[0] != 0 ? entry.wideName : nullptr);
    wchar16 inner[PATH_BUFFER_SIZE];
    wchar16 path[PATH_BUFFER_SIZE];
    if (!InnerName(match, entry.name, entry.wideName, inner))
        return false;
    FullName(match, inner, path);
    return RemoveTreeInFolder(match->held.Last(), path);
}

bool MatchFolder::Exists(const char* name, const wchar16* wideName) const {
    const WindowsMatch* match = StateOf(state);
    if (match != nullptr && match->byName)
        return PathExists(name, wideName);
    wchar16 inner[PATH_BUFFER_SIZE];
    wchar16 path[PATH_BUFFER_SIZE];
    if (!InnerName(match, name, wideName, inner))
        return false;
    FullName(match, inner, path);
    HANDLE found = OpenInFolder(match->held.Last(), inner, WideLength(inner), path, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING_ENTRY);
    if (found != INVALID_HANDLE_VALUE) {
        CloseHandle(found);
        return true;
    }
    DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool MatchFolder::Rename(const FoundEntry& entry, const char* newName) {
    WindowsMatch* match = StateOf(state);
    if (match != nullptr && match->byName)
        return MoveByName(entry.name, newName);
    wchar16 from[PATH_BUFFER_SIZE];
    wchar16 to[PATH_BUFFER_SIZE];
    wchar16 path[PATH_BUFFER_SIZE];
    if (!InnerName(match, entry.name, entry.wideName, from) || !InnerName(match, newName, nullptr, to))
        return false;
    FullName(match, from, path);
    // The match itself is renamed, a link as itself; a handle that reached a link's target
    // (see EntryAttributes) would move the target instead, so the link then stays.
    HANDLE moved = OpenInFolder(match->held.Last(), from, WideLength(from), path, DELETE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING_ENTRY);
    if (moved == INVALID_HANDLE_VALUE)
        return false;
    bool reachedTarget = false;
    EntryAttributes(moved, AsWide(path), &reachedTarget);
    bool renamed = !reachedTarget && RenameThroughHandle(moved, match->held.Last(), to, WideLength(to));
    CloseHandle(moved);
    return renamed;
}
