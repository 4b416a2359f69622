// Win32 removal of a file, a link or a folder tree that never enters a reparse point: every
// entry is opened as itself relative to its folder's handle, checked on that handle and deleted
// through it; each folder is held and listed through its handle while its contents go, so no
// name in it is looked up again from the top. The levels live on the heap: a deep tree needs no
// deep stack.
#include <windows.h>
#include <stddef.h>
#include <string.h>

#include <new>

#include "platform/charset.h"
#include "platform/remove_tree.h"
#include "platform/win32/handles_win32.h"
#include "platform/win32/remove_tree_win32.h"
#include "platform/win32/win32_names.h"

namespace {

const DWORD LISTING_SIZE = 4096;

struct TreeLevel {
    TreeLevel* parent;
    HANDLE folder;        // held open; listed and deleted through when its contents are gone
    DWORD attributes;
    size_t pathLength;    // length of its path in the walk's buffer
    bool started;         // the listing was read from the start
    DWORD offset;         // of the next record in the batch, LISTING_SIZE when none is left
    union {
        FolderNameRecord first;
        BYTE bytes[LISTING_SIZE];
    } listing;
};

TreeLevel* NewLevel(TreeLevel* parent, HANDLE folder, DWORD attributes, size_t pathLength) {
    TreeLevel* level = new (std::nothrow) TreeLevel;
    if (level != nullptr) {
        level->parent = parent;
        level->folder = folder;
        level->attributes = attributes;
        level->pathLength = pathLength;
        level->started = false;
        level->offset = LISTING_SIZE;
    }
    return level;
}

bool IsDotName(const WCHAR* name, size_t length) {
    return (length == 1 && name[0] == L'.') || (length == 2 && name[0] == L'.' && name[1] == L'.');
}

const DWORD REMOVAL_ACCESS = DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
const DWORD REMOVAL_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Opens the entry name inside folder; path is its full name (the last component is name).
HANDLE OpenForRemoval(HANDLE folder, const wchar_t* path) {
    size_t nameLength = 0;
    const wchar16* name = LastComponent(reinterpret_cast<const wchar16*>(path), &nameLength);
    return OpenInFolder(folder, name, nameLength, reinterpret_cast<const wchar16*>(path), REMOVAL_ACCESS,
                        REMOVAL_SHARE, OPEN_EXISTING_ENTRY);
}

bool IsRealFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && !IsReparsePoint(attributes) &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Deletes through the handle and closes it; a read-only entry is made writable first (never a
// link). A handle that reached a link's target is only closed: the link stays.
bool RemoveAndClose(HANDLE entry, DWORD attributes, bool reachedTarget) {
    if (reachedTarget) {
        CloseHandle(entry);
        return false;
    }
    if (!IsReparsePoint(attributes) && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetHandleAttributes(entry, attributes & ~(DWORD)FILE_ATTRIBUTE_READONLY);
    bool deleted = DeleteThroughHandle(entry);
    CloseHandle(entry);
    return deleted;
}

// Appends "\" and the name to the path at length; false when it does not fit.
bool AppendName(wchar_t* path, size_t length, const WCHAR* name, size_t nameLength) {
    if (length + 1 + nameLength >= (size_t)PATH_BUFFER_SIZE)
        return false;
    path[length] = L'\\';
    memcpy(path + length + 1, name, nameLength * sizeof(WCHAR));
    path[length + 1 + nameLength] = 0;
    return true;
}

enum NextResult { NEXT_NONE, NEXT_ENTRY, NEXT_TOO_LONG };

// The next entry of level's folder, its full path left in path.
NextResult NextEntry(TreeLevel* level, wchar_t* path) {
    for (;;) {
        if (level->offset >= LISTING_SIZE) {
            if (!ReadFolderNames(level->folder, level->listing.bytes, LISTING_SIZE, !level->started))
                return NEXT_NONE;
            level->started = true;
            level->offset = 0;
        }
        const FolderNameRecord* record =
            reinterpret_cast<const FolderNameRecord*>(level->listing.bytes + level->offset);
        size_t nameLength = record->fileNameLength / sizeof(WCHAR);
        bool fits = level->offset + offsetof(FolderNameRecord, fileName) + record->fileNameLength <= LISTING_SIZE;
        level->offset = record->nextEntryOffset == 0 ? LISTING_SIZE : level->offset + record->nextEntryOffset;
        if (!fits)
            return NEXT_TOO_LONG;
        if (!IsDotName(record->fileName, nameLength))
            return AppendName(path, level->pathLength, record->fileName, nameLength) ? NEXT_ENTRY : NEXT_TOO_LONG;
    }
}

// Removes the tree at path, whose top entry root is opened already (INVALID_HANDLE_VALUE with
// the open's error set when that failed).
bool RemoveOpenedTree(HANDLE root, wchar_t* path) {
    if (root == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    bool reachedTarget = false;
    DWORD rootAttributes = EntryAttributes(root, path, &reachedTarget);
    if (!IsRealFolder(rootAttributes))
        return RemoveAndClose(root, rootAttributes, reachedTarget);
    TreeLevel* level = NewLevel(nullptr, root, rootAttributes, wcslen(path));
    if (level == nullptr) {
        CloseHandle(root);
        return false;
    }
    bool complete = true;
    while (level != nullptr) {
        NextResult next = NextEntry(level, path);
        if (next == NEXT_TOO_LONG) {
            complete = false;
            continue;
        }
        if (next == NEXT_NONE) {
            path[level->pathLength] = 0;
            complete = RemoveAndClose(level->folder, level->attributes, false) && complete;
            TreeLevel* parent = level->parent;
            delete level;
            level = parent;
            continue;
        }
        size_t length = wcslen(path);
        HANDLE entry = OpenForRemoval(level->folder, path);
        if (entry == INVALID_HANDLE_VALUE) {
            complete = false;
            continue;
        }
        DWORD attributes = EntryAttributes(entry, path, &reachedTarget);
        if (!IsRealFolder(attributes)) {
            complete = RemoveAndClose(entry, attributes, reachedTarget) && complete;
            continue;
        }
        TreeLevel* child = NewLevel(level, entry, attributes, length);
        if (child == nullptr) {
            CloseHandle(entry);
            complete = false;
            continue;
        }
        level = child;
    }
    return complete;
}

// Windows 9x: no reparse points and no wide calls, so names are safe; the same walk by name.
struct NamedLevel {
    NamedLevel* parent;
    HANDLE search;
    size_t pathLength;
};

bool RemoveTreeByName(char* path) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return DeleteFileA(path) != 0;
    NamedLevel* level = new (std::nothrow) NamedLevel{nullptr, INVALID_HANDLE_VALUE, strlen(path)};
    bool complete = level != nullptr;
    WIN32_FIND_DATAA found;
    while (level != nullptr) {
        bool got = false;
        size_t length = level->pathLength;
        if (length + 3 < (size_t)PATH_BUFFER_SIZE) {
            if (level->search == INVALID_HANDLE_VALUE) {
                memcpy(path + length, "\\*", 3);
                level->search = FindFirstFileA(path, &found);
                got = level->search != INVALID_HANDLE_VALUE;
            } else {
                got = FindNextFileA(level->search, &found) != 0;
            }
        }
        path[length] = 0;
        if (!got) {
            if (level->search != INVALID_HANDLE_VALUE)
                FindClose(level->search);
            complete = RemoveDirectoryA(path) && complete;
            NamedLevel* parent = level->parent;
            delete level;
            level = parent;
            if (level != nullptr)
                path[level->pathLength] = 0;
            continue;
        }
        if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0)
            continue;
        size_t nameLength = strlen(found.cFileName);
        if (length + 1 + nameLength >= (size_t)PATH_BUFFER_SIZE) {
            complete = false;
            continue;
        }
        path[length] = '\\';
        memcpy(path + length + 1, found.cFileName, nameLength + 1);
        SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            complete = DeleteFileA(path) && complete;
            path[length] = 0;
            continue;
        }
        NamedLevel* child = new (std::nothrow) NamedLevel{level, INVALID_HANDLE_VALUE, length + 1 + nameLength};
        if (child == nullptr) {
            complete = false;
            path[length] = 0;
            continue;
        }
        level = child;
    }
    return complete;
}

}  // namespace

bool RemoveTreeNoFollow(const char* path, const wchar16* widePath) {
    if (NtMajorVersion() == 0) {
        char narrow[PATH_BUFFER_SIZE];
        CopyBounded(narrow, NarrowOrEmpty(path), PATH_BUFFER_SIZE);
        return narrow[0] != 0 && RemoveTreeByName(narrow);
    }
    wchar16 wide[PATH_BUFFER_SIZE];
    if (widePath != nullptr && widePath[0] != 0)
        WideCopyBounded(wide, widePath, PATH_BUFFER_SIZE);
    else if (!AnsiToWide(NarrowOrEmpty(path), wide, PATH_BUFFER_SIZE))
        return false;
    if (wide[0] == 0)
        return false;
    // The path is the caller's, a link at its end included: that is removed as itself.
    return RemoveOpenedTree(OpenNoFollow(AsWide(wide), REMOVAL_ACCESS, REMOVAL_SHARE), AsWide(wide));
}

bool RemoveTreeInFolder(HANDLE folder, wchar16* path) {
    return RemoveOpenedTree(OpenForRemoval(folder, AsWide(path)), AsWide(path));
}
