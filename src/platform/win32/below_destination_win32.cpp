// Win32 writes below the destination: every folder along the path is checked for a reparse point
// (junction, symbolic link) before anything is made in it, files are made with CREATE_NEW and
// FILE_FLAG_OPEN_REPARSE_POINT, and folder times go through the handle opened the same way.
#include <windows.h>

#include "platform/below_destination.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/win32/win32_names.h"

namespace {

bool IsPathSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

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

// The part of the path the walk leaves alone: the drive or UNC prefix of an absolute name,
// which only the user can give.
size_t UserChosenPrefix(const wchar_t* path) {
    size_t length = 0;
    if (path[0] != 0 && path[1] == L':')
        length = 2;
    if (IsPathSeparator(path[length]))
        length++;
    if (length == 1 && IsPathSeparator(path[1])) {
        // \\server\share\ : the share is the user's.
        int separators = 0;
        for (length = 2; path[length] != 0 && separators < 2; length++)
            if (IsPathSeparator(path[length]))
                separators++;
    }
    return length;
}

// Checks (and with create, makes) every folder before the last component of path.
BelowResult WalkFolders(wchar16* widePath, bool create, char* linkName) {
    wchar_t* path = AsWide(widePath);
    for (size_t i = UserChosenPrefix(path); path[i] != 0; i++) {
        if (!IsPathSeparator(path[i]) || i == 0 || IsPathSeparator(path[i - 1]))
            continue;
        wchar_t keep = path[i];
        path[i] = 0;
        DWORD attributes = GetFileAttributesW(path);
        if (attributes == INVALID_FILE_ATTRIBUTES && create && CreateDirectoryW(path, nullptr))
            attributes = GetFileAttributesW(path);
        BelowResult result = BELOW_DONE;
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            result = BELOW_FAILED;
        else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            result = BELOW_LINK;
        if (result == BELOW_LINK)
            NameLink(widePath, linkName);
        path[i] = keep;
        if (result != BELOW_DONE)
            return result;
    }
    return BELOW_DONE;
}

// Removes what stands at the name: a reparse point as itself (never its target).
bool RemoveExisting(const wchar_t* path) {
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(path) != 0
                                                            : DeleteFileW(path) != 0;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    if (DeleteFileW(path))
        return true;
    SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(path) != 0;
}

HANDLE CreateNew(const wchar_t* path) {
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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
    DeleteByName(path, nullptr);
    CreateFolderChain(path, nullptr, true);
    HANDLE created = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, 0, nullptr);
    if (created == INVALID_HANDLE_VALUE)
        return BELOW_FAILED;
    *handle = reinterpret_cast<intptr_t>(created);
    return BELOW_DONE;
}

}  // namespace

BelowResult CreateFileBelow(const char* path, const wchar16* widePath, intptr_t* handle,
                            char* linkName) {
    linkName[0] = 0;
    if (NtMajorVersion() == 0)
        return CreateFileByName(NarrowOrEmpty(path), handle);
    wchar16 wide[PATH_BUFFER_SIZE];
    if (!WidePath(path, widePath, wide))
        return BELOW_FAILED;
    BelowResult walked = WalkFolders(wide, true, linkName);
    if (walked != BELOW_DONE)
        return walked;
    HANDLE created = CreateNew(AsWide(wide));
    if (created == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS && RemoveExisting(AsWide(wide)))
        created = CreateNew(AsWide(wide));
    if (created == INVALID_HANDLE_VALUE)
        return BELOW_FAILED;
    *handle = reinterpret_cast<intptr_t>(created);
    return BELOW_DONE;
}

BelowResult MakeFolderBelow(const char* path, const wchar16* widePath, uint32_t attributes,
                            const FileDateTime* modification, const FileDateTime* creation,
                            const FileDateTime* access, bool applyToExisting, bool* created,
                            char* linkName) {
    linkName[0] = 0;
    *created = false;
    wchar16 wide[PATH_BUFFER_SIZE];
    if (!WidePath(path, widePath, wide))
        return BELOW_FAILED;
    bool nt = NtMajorVersion() != 0;
    if (nt) {
        BelowResult walked = WalkFolders(wide, true, linkName);
        if (walked != BELOW_DONE)
            return walked;
        *created = CreateDirectoryW(AsWide(wide), nullptr) != 0;
    } else {
        CreateFolderChain(NarrowOrEmpty(path), nullptr, true);
        *created = CreateDirectoryA(NarrowOrEmpty(path), nullptr) != 0;
    }
    HANDLE folder = nt ? CreateFileW(AsWide(wide), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                     nullptr)
                       : INVALID_HANDLE_VALUE;
    uint32_t found = ReadAttributes(path, nt ? wide : nullptr);
    BY_HANDLE_FILE_INFORMATION information;
    if (folder != INVALID_HANDLE_VALUE && GetFileInformationByHandle(folder, &information))
        found = information.dwFileAttributes;
    BelowResult result = BELOW_DONE;
    if (found == INVALID_FILE_ATTRIBUTES)
        result = BELOW_FAILED;
    else if ((found & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        result = BELOW_LINK;
    else if ((found & FILE_ATTRIBUTE_DIRECTORY) == 0)
        result = BELOW_NOT_FOLDER;
    if (result == BELOW_LINK)
        NameLink(wide, linkName);
    if (result == BELOW_DONE && (*created || applyToExisting)) {
        FILETIME times[3];
        if (folder != INVALID_HANDLE_VALUE)
            SetFileTime(folder, UsableTime(creation, &times[0]), UsableTime(access, &times[1]),
                        UsableTime(modification, &times[2]));
        WriteAttributes(path, nt ? wide : nullptr, attributes);
    }
    if (folder != INVALID_HANDLE_VALUE)
        CloseHandle(folder);
    return result;
}

BelowResult DeleteBelow(const char* path, const wchar16* widePath, char* linkName) {
    linkName[0] = 0;
    if (NtMajorVersion() == 0)
        return DeleteByName(path, nullptr) ? BELOW_DONE : BELOW_FAILED;
    wchar16 wide[PATH_BUFFER_SIZE];
    if (!WidePath(path, widePath, wide))
        return BELOW_FAILED;
    BelowResult walked = WalkFolders(wide, false, linkName);
    if (walked != BELOW_DONE)
        return walked;
    return RemoveExisting(AsWide(wide)) ? BELOW_DONE : BELOW_FAILED;
}

bool ApplyAttributesToHandle(intptr_t, uint32_t) {
    // Setting attributes by handle needs a later Windows than the module supports.
    return false;
}
