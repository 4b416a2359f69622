// Win32 writes below the destination: every folder along the path is opened relative to the one
// before without following a reparse point, checked on that handle and held until the work is
// done; the entry itself is opened or made inside the last folder held (a new file only as new,
// replacing is delete-and-create), and attributes and times go through its handle.
#include <windows.h>

#include "platform/below_destination.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/win32/handles_win32.h"
#include "platform/win32/win32_names.h"

namespace {

bool WidePath(const char* path, const wchar16* widePath, wchar16* output) {
    if (widePath != nullptr && widePath[0] != 0) {
        WideCopyBounded(output, widePath, PATH_BUFFER_SIZE);
        return true;
    }
    return AnsiToWide(NarrowOrEmpty(path), output, PATH_BUFFER_SIZE) && output[0] != 0;
}

void NameLink(const wchar16* path, char* linkName) {
    if (!WideToAnsi(path, linkName, PATH_BUFFER_SIZE))
        linkName[0] = 0;
}

// Walks to the last component of path (as wide text in wide), naming a refused link.
BelowResult Walk(const char* path, const wchar16* widePath, bool create, HeldFolders& held,
                 wchar16* wide, char* linkName) {
    linkName[0] = 0;
    if (!WidePath(path, widePath, wide))
        return BELOW_FAILED;
    if (!held.OpenBase(wide, UserChosenLength(wide)))
        return BELOW_FAILED;
    size_t lastStart = 0;
    wchar16 link[PATH_BUFFER_SIZE];
    BelowResult result = WalkToLastComponent(wide, create, held, &lastStart, link);
    if (result == BELOW_LINK)
        NameLink(link, linkName);
    return result;
}

// Opens the last component of path (a walk's) inside the last folder held.
HANDLE OpenLast(const HeldFolders& held, const wchar16* path, DWORD access, DWORD share, OpenWhat what) {
    size_t nameLength = 0;
    const wchar16* name = LastComponent(path, &nameLength);
    return OpenInFolder(held.Last(), name, nameLength, path, access, share, what);
}

// Removes what stands at the name through a handle on it: a reparse point as itself, a file
// (read-only too) as the one name the handle was opened by. A real folder stays.
bool RemoveExisting(const HeldFolders& held, const wchar16* path) {
    HANDLE entry = OpenLast(held, path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING_ENTRY);
    if (entry == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    bool reachedTarget = false;
    DWORD attributes = EntryAttributes(entry, AsWide(path), &reachedTarget);
    bool removable = attributes != INVALID_FILE_ATTRIBUTES && !reachedTarget &&
                     (IsReparsePoint(attributes) || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0);
    // A link keeps its attributes: where the handle reached the target, they are the target's.
    if (removable && !IsReparsePoint(attributes) && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetHandleAttributes(entry, attributes & ~(DWORD)FILE_ATTRIBUTE_READONLY);
    bool deleted = removable && DeleteThroughHandle(entry);
    CloseHandle(entry);
    return deleted;
}

HANDLE CreateNew(const HeldFolders& held, const wchar16* path) {
    return OpenLast(held, path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW_FILE);
}

FILETIME* UsableTime(const FileDateTime* time, FILETIME* storage) {
    SystemFileTime value;
    if (time == nullptr || time->year == 0 || !ToSystemFileTime(*time, &value))
        return nullptr;
    *storage = ToFileTimeStruct(value);
    return storage;
}

// Windows 9x has no reparse points and no wide calls: the plain calls by name are safe there.
BelowResult CreateFileByName(const char* path, intptr_t* handle) {
    if (!DeleteByName(path, nullptr) && WriteAttributes(path, nullptr, FILE_ATTRIBUTE_NORMAL))
        DeleteByName(path, nullptr);
    CreateFolderChain(path, nullptr, true);
    HANDLE created = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, 0, nullptr);
    if (created == INVALID_HANDLE_VALUE)
        return BELOW_FAILED;
    *handle = reinterpret_cast<intptr_t>(created);
    return BELOW_DONE;
}

BelowResult MakeFolderByName(const char* path, uint32_t attributes, bool applyToExisting,
                             bool* created) {
    CreateFolderChain(path, nullptr, true);
    *created = CreateDirectoryA(path, nullptr) != 0;
    uint32_t found = ReadAttributes(path, nullptr);
    if (found == INVALID_FILE_ATTRIBUTES)
        return BELOW_FAILED;
    if ((found & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return BELOW_NOT_FOLDER;
    if (*created || applyToExisting)
        WriteAttributes(path, nullptr, attributes);
    return BELOW_DONE;
}

}  // namespace

BelowResult OpenEntryBelow(const char* path, const wchar16* widePath, DWORD access,
                           HeldFolders& held, HANDLE* handle, char* linkName) {
    *handle = INVALID_HANDLE_VALUE;
    wchar16 wide[PATH_BUFFER_SIZE];
    BelowResult walked = Walk(path, widePath, false, held, wide, linkName);
    if (walked != BELOW_DONE)
        return walked;
    HANDLE entry = OpenLast(held, wide, access, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING_ENTRY);
    if (entry == INVALID_HANDLE_VALUE)
        return BELOW_FAILED;
    if (IsReparsePoint(EntryAttributes(entry, AsWide(wide)))) {
        CloseHandle(entry);
        NameLink(wide, linkName);
        return BELOW_LINK;
    }
    *handle = entry;
    return BELOW_DONE;
}

BelowResult CreateFileBelow(const char* path, const wchar16* widePath, intptr_t* handle,
                            char* linkName) {
    linkName[0] = 0;
    if (NtMajorVersion() == 0)
        return CreateFileByName(NarrowOrEmpty(path), handle);
    HeldFolders held;
    wchar16 wide[PATH_BUFFER_SIZE];
    BelowResult walked = Walk(path, widePath, true, held, wide, linkName);
    if (walked != BELOW_DONE)
        return walked;
    HANDLE created = CreateNew(held, wide);
    if (created == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS && RemoveExisting(held, wide))
        created = CreateNew(held, wide);
    if (created == INVALID_HANDLE_VALUE)
        return BELOW_FAILED;
    *handle = reinterpret_cast<intptr_t>(created);
    return BELOW_DONE;
}

BelowResult CreateNewFileBelow(const char* path, const wchar16* widePath, intptr_t* handle,
                               char* linkName) {
    // Asked by name first: a name that matches an existing file's short alias must come back
    // as existing, for the caller to sort out.
    linkName[0] = 0;
    if (PathExists(path, widePath))
        return BELOW_EXISTS;
    return CreateFileBelow(path, widePath, handle, linkName);
}

BelowResult MakeFolderBelow(const char* path, const wchar16* widePath, uint32_t attributes,
                            const FileDateTime* modification, const FileDateTime* creation,
                            const FileDateTime* access, bool applyToExisting, bool* created,
                            char* linkName) {
    linkName[0] = 0;
    *created = false;
    if (NtMajorVersion() == 0)
        return MakeFolderByName(NarrowOrEmpty(path), attributes, applyToExisting, created);
    HeldFolders held;
    wchar16 wide[PATH_BUFFER_SIZE];
    BelowResult walked = Walk(path, widePath, true, held, wide, linkName);
    if (walked != BELOW_DONE)
        return walked;
    // A folder made here comes with its handle; one that exists is opened as itself and checked.
    DWORD rights = FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE folder = OpenLast(held, wide, rights, share, CREATE_NEW_FOLDER);
    *created = folder != INVALID_HANDLE_VALUE;
    if (!*created && GetLastError() == ERROR_FILE_EXISTS)
        folder = OpenLast(held, wide, rights, share, OPEN_EXISTING_ENTRY);
    if (folder == INVALID_HANDLE_VALUE)
        return BELOW_FAILED;
    DWORD found = EntryAttributes(folder, AsWide(wide));
    BelowResult result = BELOW_DONE;
    if (found == INVALID_FILE_ATTRIBUTES)
        result = BELOW_FAILED;
    else if (IsReparsePoint(found))
        result = BELOW_LINK;
    else if ((found & FILE_ATTRIBUTE_DIRECTORY) == 0)
        result = BELOW_NOT_FOLDER;
    if (result == BELOW_LINK)
        NameLink(wide, linkName);
    if (result == BELOW_DONE && (*created || applyToExisting)) {
        FILETIME times[3];
        SetFileTime(folder, UsableTime(creation, &times[0]), UsableTime(access, &times[1]),
                    UsableTime(modification, &times[2]));
        SetHandleAttributes(folder, attributes);
    }
    CloseHandle(folder);
    return result;
}

BelowResult DeleteBelow(const char* path, const wchar16* widePath, char* linkName) {
    linkName[0] = 0;
    if (NtMajorVersion() == 0)
        return DeleteByName(path, nullptr) ? BELOW_DONE : BELOW_FAILED;
    HeldFolders held;
    wchar16 wide[PATH_BUFFER_SIZE];
    BelowResult walked = Walk(path, widePath, false, held, wide, linkName);
    if (walked != BELOW_DONE)
        return walked;
    return RemoveExisting(held, wide) ? BELOW_DONE : BELOW_FAILED;
}

bool ApplyAttributesToHandle(intptr_t handle, uint32_t attributes) {
    return NtMajorVersion() != 0 && SetHandleAttributes(AsHandle(handle), attributes);
}
