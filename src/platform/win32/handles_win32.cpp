// Win32 calls on open handles. Setting information on a handle came with later systems than the
// module runs on: the call is looked up at run time, with the native call of the NT family as
// the fallback, so every NT version works from handles and only Windows 9x (which has no
// reparse points) is left to names. Opening a name relative to a folder's handle exists only as
// the native call of the NT family, looked up the same way.
#include "platform/win32/handles_win32.h"

#include <stddef.h>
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

struct NativeName {
    USHORT length;  // in bytes
    USHORT maximumLength;
    PWSTR buffer;
};

struct NativeObjectAttributes {
    ULONG length;
    HANDLE rootDirectory;
    NativeName* objectName;
    ULONG attributes;
    PVOID securityDescriptor;
    PVOID securityQualityOfService;
};

struct RenameRecord {
    BOOLEAN replaceIfExists;
    HANDLE rootDirectory;
    ULONG fileNameLength;  // in bytes
    WCHAR fileName[PATH_BUFFER_SIZE];
};

const ULONG NATIVE_CASE_INSENSITIVE = 0x40;
const ULONG NATIVE_OPEN = 1;
const ULONG NATIVE_CREATE = 2;
const ULONG NATIVE_DIRECTORY_FILE = 0x1;
const ULONG NATIVE_SYNCHRONOUS_IO = 0x20;  // FILE_SYNCHRONOUS_IO_NONALERT
const ULONG NATIVE_NON_DIRECTORY_FILE = 0x40;
const ULONG NATIVE_BACKUP_INTENT = 0x4000;
const ULONG NATIVE_OPEN_REPARSE_POINT = 0x200000;
const ULONG NATIVE_DIRECTORY_INFORMATION = 1;  // FileDirectoryInformation
const ULONG NATIVE_RENAME_INFORMATION = 10;    // FileRenameInformation
const LONG NAME_COLLISION = (LONG)0xC0000035;  // STATUS_OBJECT_NAME_COLLISION

typedef BOOL(WINAPI* SetByHandleCall)(HANDLE, int, LPVOID, DWORD);
typedef LONG(NTAPI* NativeCreateCall)(HANDLE*, ACCESS_MASK, NativeObjectAttributes*, NativeStatusBlock*,
                                      LARGE_INTEGER*, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
typedef ULONG(NTAPI* StatusToErrorCall)(LONG);
typedef LONG(NTAPI* NativeSetCall)(HANDLE, NativeStatusBlock*, PVOID, ULONG, ULONG);
typedef LONG(NTAPI* NativeListCall)(HANDLE, HANDLE, PVOID, PVOID, NativeStatusBlock*, PVOID, ULONG, ULONG,
                                    BOOLEAN, PVOID, BOOLEAN);
const ULONG NATIVE_NAMES_INFORMATION = 12;  // FileNamesInformation

struct HandleCalls {
    SetByHandleCall setByHandle = nullptr;
    NativeSetCall nativeSet = nullptr;
    NativeListCall nativeList = nullptr;
    NativeCreateCall nativeCreate = nullptr;
    StatusToErrorCall statusToError = nullptr;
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
        if (native != nullptr) {
            calls.nativeSet = (NativeSetCall)(void*)GetProcAddress(native, "NtSetInformationFile");
            calls.nativeList = (NativeListCall)(void*)GetProcAddress(native, "NtQueryDirectoryFile");
            calls.nativeCreate = (NativeCreateCall)(void*)GetProcAddress(native, "NtCreateFile");
            calls.statusToError = (StatusToErrorCall)(void*)GetProcAddress(native, "RtlNtStatusToDosError");
        }
    }
    return calls;
}

void SetErrorFromStatus(LONG status) {
    const HandleCalls& calls = Calls();
    if (status == NAME_COLLISION)
        SetLastError(ERROR_FILE_EXISTS);
    else
        SetLastError(calls.statusToError != nullptr ? calls.statusToError(status) : ERROR_ACCESS_DENIED);
}

bool SetNativeInformation(HANDLE handle, ULONG nativeClass, void* record, DWORD size) {
    NativeStatusBlock status;
    LONG result = Calls().nativeSet(handle, &status, record, size, nativeClass);
    if (result >= 0)
        return true;
    SetErrorFromStatus(result);
    return false;
}

// The name as the system's by-name calls take it: trailing dots and spaces are dropped there.
size_t TrimmedLength(const wchar16* name, size_t length) {
    while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' '))
        length--;
    return length;
}

HANDLE OpenByName(const wchar_t* path, DWORD access, DWORD share, OpenWhat what) {
    if (what == CREATE_NEW_FILE)
        return CreateFileW(path, access, share, nullptr, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (what == CREATE_NEW_FOLDER && !CreateDirectoryW(path, nullptr)) {
        if (GetLastError() == ERROR_ALREADY_EXISTS)
            SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    return OpenNoFollow(path, access, share);
}

bool IsSharingViolation(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
}

bool SetInformation(HANDLE handle, int handleClass, ULONG nativeClass, void* record, DWORD size) {
    const HandleCalls& calls = Calls();
    if (calls.setByHandle != nullptr)
        return calls.setByHandle(handle, handleClass, record, size) != 0;
    if (calls.nativeSet != nullptr)
        return SetNativeInformation(handle, nativeClass, record, size);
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

HANDLE OpenInFolder(HANDLE parent, const wchar16* name, size_t nameLength, const wchar16* path,
                    DWORD access, DWORD share, OpenWhat what) {
    const HandleCalls& calls = Calls();
    if (calls.nativeCreate == nullptr)
        return OpenByName(AsWide(path), access, share, what);
    nameLength = TrimmedLength(name, nameLength);
    if (parent == INVALID_HANDLE_VALUE || nameLength == 0 || nameLength > 0x7FFF / sizeof(WCHAR)) {
        SetLastError(parent == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    NativeName objectName;
    objectName.length = (USHORT)(nameLength * sizeof(WCHAR));
    objectName.maximumLength = objectName.length;
    objectName.buffer = const_cast<PWSTR>(AsWide(name));
    NativeObjectAttributes attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.length = sizeof attributes;
    attributes.rootDirectory = parent;
    attributes.objectName = &objectName;
    attributes.attributes = NATIVE_CASE_INSENSITIVE;
    ULONG disposition = what == OPEN_EXISTING_ENTRY ? NATIVE_OPEN : NATIVE_CREATE;
    ULONG options = NATIVE_SYNCHRONOUS_IO | NATIVE_OPEN_REPARSE_POINT;
    if (what == CREATE_NEW_FILE)
        options |= NATIVE_NON_DIRECTORY_FILE;
    else
        options |= NATIVE_BACKUP_INTENT;
    if (what == CREATE_NEW_FOLDER)
        options |= NATIVE_DIRECTORY_FILE;
    ULONG fileAttributes = what == OPEN_EXISTING_ENTRY ? 0 : FILE_ATTRIBUTE_NORMAL;
    HANDLE handle = INVALID_HANDLE_VALUE;
    NativeStatusBlock status;
    LONG result = calls.nativeCreate(&handle, access | SYNCHRONIZE, &attributes, &status, nullptr, fileAttributes,
                                     share, disposition, options, nullptr, 0);
    if (result < 0) {
        SetErrorFromStatus(result);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

const wchar16* LastComponent(const wchar16* path, size_t* length) {
    const wchar16* start = path;
    size_t i = 0;
    for (; path[i] != 0; i++)
        if (path[i] == '\\' || path[i] == '/')
            start = path + i + 1;
    *length = (size_t)(path + i - start);
    return start;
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

namespace {

bool ReadListing(HANDLE folder, void* buffer, DWORD size, bool first, ULONG informationClass) {
    const HandleCalls& calls = Calls();
    if (calls.nativeList == nullptr)
        return false;
    NativeStatusBlock status;
    LONG result = calls.nativeList(folder, nullptr, nullptr, nullptr, &status, buffer, size,
                                   informationClass, FALSE, nullptr, first ? TRUE : FALSE);
    return result >= 0 && status.information > 0;
}

}  // namespace

bool ReadFolderNames(HANDLE folder, void* buffer, DWORD size, bool first) {
    return ReadListing(folder, buffer, size, first, NATIVE_NAMES_INFORMATION);
}

bool ReadFolderEntries(HANDLE folder, void* buffer, DWORD size, bool first) {
    return ReadListing(folder, buffer, size, first, NATIVE_DIRECTORY_INFORMATION);
}

bool RenameThroughHandle(HANDLE entry, HANDLE folder, const wchar16* name, size_t nameLength) {
    // The native call takes the folder's handle as it is; the later Win32 wrapper of it turns a
    // relative name into a full one on some systems.
    if (Calls().nativeSet == nullptr || nameLength == 0 || nameLength >= (size_t)PATH_BUFFER_SIZE) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return false;
    }
    RenameRecord record;
    memset(&record, 0, sizeof record);
    record.replaceIfExists = FALSE;
    record.rootDirectory = folder;
    record.fileNameLength = (ULONG)(nameLength * sizeof(WCHAR));
    memcpy(record.fileName, name, nameLength * sizeof(WCHAR));
    return SetNativeInformation(entry, NATIVE_RENAME_INFORMATION, &record,
                                (DWORD)(offsetof(RenameRecord, fileName) + record.fileNameLength));
}

HeldFolders::~HeldFolders() {
    for (int i = 0; i < count; i++)
        CloseHandle(folders[i]);
    if (base != INVALID_HANDLE_VALUE)
        CloseHandle(base);
}

bool HeldFolders::OpenBase(const wchar16* path, size_t baseLength) {
    if (base != INVALID_HANDLE_VALUE || count != 0 || baseLength + 3 > (size_t)PATH_BUFFER_SIZE)
        return false;
    // Without relative opens every folder is opened by its full name instead.
    if (Calls().nativeCreate == nullptr)
        return true;
    // The base folder is the user's choice and may be a link: it is opened as the system finds
    // it. "X\." names folder X itself, "." the current folder and "C:." the current one of C:.
    wchar16 name[PATH_BUFFER_SIZE];
    memcpy(name, path, baseLength * sizeof(wchar16));
    size_t length = baseLength;
    bool literal = length >= 4 && path[0] == '\\' && path[1] == '\\' && path[2] == '?' && path[3] == '\\';
    if (!literal) {
        if (length > 0 && path[length - 1] != '\\' && path[length - 1] != '/' && path[length - 1] != ':')
            name[length++] = '\\';
        name[length++] = '.';
    }
    name[length] = 0;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    base = CreateFileW(AsWide(name), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, share, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Relative opens need no access to the base: without the right to list it (or to share
    // it) it still serves the walk, only a search in it finds nothing.
    DWORD error = base == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED)
        base = CreateFileW(AsWide(name), FILE_READ_ATTRIBUTES | SYNCHRONIZE, share, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return base != INVALID_HANDLE_VALUE;
}

ComponentKind HeldFolders::OpenFolder(const wchar16* pathSoFar) {
    if (count == CAPACITY)
        return COMPONENT_FAILED;
    size_t nameLength = 0;
    const wchar16* name = LastComponent(pathSoFar, &nameLength);
    // Listing access makes the sharing mode count: without delete sharing nobody can rename or
    // remove the folder while it is held.
    DWORD held = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE folder = OpenInFolder(Last(), name, nameLength, pathSoFar, held, share, OPEN_EXISTING_ENTRY);
    // A folder open elsewhere with delete access (or without read sharing) cannot be held that
    // way. It is opened sharing delete: it could then be renamed or moved while held, but every
    // later step starts from this handle, so the work stays in the folder checked here.
    if (IsSharingViolation(folder))
        folder = OpenInFolder(Last(), name, nameLength, pathSoFar, held, share | FILE_SHARE_DELETE,
                              OPEN_EXISTING_ENTRY);
    if (IsSharingViolation(folder))
        folder = OpenInFolder(Last(), name, nameLength, pathSoFar, FILE_READ_ATTRIBUTES,
                              share | FILE_SHARE_DELETE, OPEN_EXISTING_ENTRY);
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
    size_t nameLength = 0;
    const wchar16* name = LastComponent(pathSoFar, &nameLength);
    HANDLE folder = OpenInFolder(Last(), name, nameLength, pathSoFar, FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, CREATE_NEW_FOLDER);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(folder);
    return true;
}
