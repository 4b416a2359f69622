// Win32 calls on open handles. Setting information on a handle came with later systems than the
// module runs on: the call is looked up at run time, with the native call of the NT family as
// the fallback, so every NT version works from handles and only Windows 9x (which has no
// reparse points) is left to names.
#include "platform/win32/handles_win32.h"

#include <string.h>

#include "platform/win32/win32_names.h"

namespace {

// Information classes and records of the two calls (the records have the same layout).
const int HANDLE_BASIC_INFO = 0;          // FileBasicInfo
const int HANDLE_DISPOSITION_INFO = 4;    // FileDispositionInfo
const ULONG NATIVE_BASIC_INFORMATION = 4;         // FileBasicInformation
const ULONG NATIVE_DISPOSITION_INFORMATION = 13;  // FileDispositionInformation

struct BasicRecord {
    LARGE_INTEGER creationTime;
    LARGE_INTEGER lastAccessTime;
    LARGE_INTEGER lastWriteTime;
    LARGE_INTEGER changeTime;
    DWORD fileAttributes;
};

struct DispositionRecord {
    BOOLEAN deleteFile;
};

struct NativeStatusBlock {
    union {
        LONG status;
        PVOID pointer;
    };
    ULONG_PTR information;
};

typedef BOOL(WINAPI* SetByHandleCall)(HANDLE, int, LPVOID, DWORD);
typedef LONG(NTAPI* NativeSetCall)(HANDLE, NativeStatusBlock*, PVOID, ULONG, ULONG);
typedef LONG(NTAPI* NativeListCall)(HANDLE, HANDLE, PVOID, PVOID, NativeStatusBlock*, PVOID, ULONG, ULONG,
                                    BOOLEAN, PVOID, BOOLEAN);
const ULONG NATIVE_NAMES_INFORMATION = 12;  // FileNamesInformation

struct HandleCalls {
    SetByHandleCall setByHandle = nullptr;
    NativeSetCall nativeSet = nullptr;
    NativeListCall nativeList = nullptr;
};

const HandleCalls& Calls() {
    static HandleCalls calls;
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        if (kernel != nullptr)
            calls.setByHandle = (SetByHandleCall)(void*)GetProcAddress(kernel, "SetFileInformationByHandle");
        HMODULE native = GetModuleHandleA("ntdll.dll");
        if (native != nullptr && calls.setByHandle == nullptr)
            calls.nativeSet = (NativeSetCall)(void*)GetProcAddress(native, "NtSetInformationFile");
        if (native != nullptr)
            calls.nativeList = (NativeListCall)(void*)GetProcAddress(native, "NtQueryDirectoryFile");
    }
    return calls;
}

bool SetInformation(HANDLE handle, int handleClass, ULONG nativeClass, void* record, DWORD size) {
    const HandleCalls& calls = Calls();
    if (calls.setByHandle != nullptr)
        return calls.setByHandle(handle, handleClass, record, size) != 0;
    if (calls.nativeSet != nullptr) {
        NativeStatusBlock status;
        LONG result = calls.nativeSet(handle, &status, record, size, nativeClass);
        if (result >= 0)
            return true;
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
}

// The attributes a basic-information record may carry; zero there would mean "unchanged".
const DWORD SETTABLE_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

HANDLE OpenNoFollow(const wchar_t* path, DWORD access, DWORD share) {
    return CreateFileW(path, access, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

DWORD HandleAttributes(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information))
        return INVALID_FILE_ATTRIBUTES;
    return information.dwFileAttributes;
}

DWORD EntryAttributes(HANDLE handle, const wchar_t* path, bool* handleReachedTarget) {
    DWORD attributes = HandleAttributes(handle);
    bool reached = attributes != INVALID_FILE_ATTRIBUTES && !IsReparsePoint(attributes) &&
                   IsReparsePoint(GetFileAttributesW(path));
    if (reached)
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (handleReachedTarget != nullptr)
        *handleReachedTarget = reached;
    return attributes;
}

bool SetHandleAttributes(HANDLE handle, DWORD attributes) {
    BasicRecord record;
    memset(&record, 0, sizeof record);
    record.fileAttributes = attributes & SETTABLE_ATTRIBUTES;
    if (record.fileAttributes == 0)
        record.fileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetInformation(handle, HANDLE_BASIC_INFO, NATIVE_BASIC_INFORMATION, &record, sizeof record);
}

bool DeleteThroughHandle(HANDLE handle) {
    DispositionRecord record;
    record.deleteFile = TRUE;
    return SetInformation(handle, HANDLE_DISPOSITION_INFO, NATIVE_DISPOSITION_INFORMATION, &record,
                          sizeof record);
}

bool ReadFolderNames(HANDLE folder, void* buffer, DWORD size, bool first) {
    const HandleCalls& calls = Calls();
    if (calls.nativeList == nullptr)
        return false;
    NativeStatusBlock status;
    LONG result = calls.nativeList(folder, nullptr, nullptr, nullptr, &status, buffer, size,
                                   NATIVE_NAMES_INFORMATION, FALSE, nullptr, first ? TRUE : FALSE);
    return result >= 0 && status.information > 0;
}

HeldFolders::~HeldFolders() {
    for (int i = 0; i < count; i++)
        CloseHandle(folders[i]);
}

ComponentKind HeldFolders::OpenFolder(const wchar16* pathSoFar) {
    if (count == CAPACITY)
        return COMPONENT_FAILED;
    // Listing access makes the sharing mode count: without delete sharing nobody can rename or
    // remove the folder while it is held.
    HANDLE folder = OpenNoFollow(AsWide(pathSoFar), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE);
    // A folder open elsewhere with delete access cannot be held that way: it is still checked
    // on its own handle.
    if (folder == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION)
        folder = OpenNoFollow(AsWide(pathSoFar), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (folder == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? COMPONENT_MISSING
                                                                              : COMPONENT_FAILED;
    }
    DWORD attributes = EntryAttributes(folder, AsWide(pathSoFar));
    ComponentKind kind = COMPONENT_FOLDER;
    if (attributes == INVALID_FILE_ATTRIBUTES)
        kind = COMPONENT_FAILED;
    else if (IsReparsePoint(attributes))
        kind = COMPONENT_LINK;
    else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        kind = COMPONENT_FILE;
    if (kind != COMPONENT_FOLDER) {
        CloseHandle(folder);
        return kind;
    }
    folders[count++] = folder;
    return COMPONENT_FOLDER;
}

bool HeldFolders::MakeFolder(const wchar16* pathSoFar) {
    return CreateDirectoryW(AsWide(pathSoFar), nullptr) != 0;
}
