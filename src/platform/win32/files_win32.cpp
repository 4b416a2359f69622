// Win32 back end for files and names: the handle calls behind DiskFile and the name-based
// attribute, folder, deletion and full-path calls, each in its wide or ANSI form.
#include <windows.h>

#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/platform_internal.h"
#include "platform/win32/win32_names.h"

// ---- DiskFile primitives

bool SysOpenExisting(const char* name, const wchar16* wideName, bool update, bool shareWrite,
                     intptr_t* handle) {
    // Others may always read. Writing is shared only on request, and FILE_FLAG_SEQUENTIAL_SCAN
    // hints a front-to-back read.
    DWORD access = GENERIC_READ | (update ? GENERIC_WRITE : 0);
    DWORD share = FILE_SHARE_READ | (shareWrite ? FILE_SHARE_WRITE : 0);
    HANDLE opened;
    // The wide call is used when UseWideName accepts the wide name; otherwise the ANSI name goes
    // through NarrowOrEmpty.
    if (UseWideName(wideName))
        opened = CreateFileW(AsWide(wideName), access, share, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    else
        opened = CreateFileA(NarrowOrEmpty(name), access, share, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return false;
    *handle = reinterpret_cast<intptr_t>(opened);
    return true;
}

bool SysCreateOutput(const char* name, const wchar16* wideName, intptr_t* handle) {
    // CREATE_ALWAYS empties an existing file or makes a new one; others may read it but not write
    // to it.
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    HANDLE created;
    if (UseWideName(wideName))
        created = CreateFileW(AsWide(wideName), access, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                              nullptr);
    else
        created = CreateFileA(NarrowOrEmpty(name), access, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                              nullptr);
    if (created == INVALID_HANDLE_VALUE)
        return false;
    *handle = reinterpret_cast<intptr_t>(created);
    return true;
}

bool SysClose(intptr_t handle) {
    return CloseHandle(AsHandle(handle)) != 0;
}

int32_t SysRead(intptr_t handle, void* buffer, int32_t size) {
    DWORD got = 0;
    // Returns -1 on failure and 0 at the end of the file.
    if (!ReadFile(AsHandle(handle), buffer, (DWORD)size, &got, nullptr))
        return -1;
    return (int32_t)got;
}

bool SysWrite(intptr_t handle, const void* buffer, size_t size, size_t* written) {
    DWORD put = 0;
    BOOL ok = WriteFile(AsHandle(handle), buffer, (DWORD)size, &put, nullptr);
    *written = put;
    // A short count without an error is a failure too: the rest of the data would be lost.
    return ok && put == size;
}

// origin is passed on as the move method, so it must be FILE_BEGIN, FILE_CURRENT or FILE_END (0,
// 1, 2).
bool SysSeek(intptr_t handle, int origin, int64_t offset) {
    LONG high = (LONG)(offset >> 32);
    // The offset is split into halves: 0x100000010 gives high 1 and low 0x10.
    DWORD low = SetFilePointer(AsHandle(handle), (LONG)(uint32_t)(offset & 0xFFFFFFFF), &high, (DWORD)origin);
    // 0xFFFFFFFF is also a valid low half of a large position, so it counts as a failure only when
    // GetLastError reports an error.
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

bool SysPosition(intptr_t handle, int64_t* position) {
    LONG high = 0;
    DWORD low = SetFilePointer(AsHandle(handle), 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return false;
    *position = (int64_t)((uint64_t)(uint32_t)high << 32 | low);
    return true;
}

bool SysCutAtPosition(intptr_t handle) {
    // Cuts the file at the current pointer, so a SysSeek comes first.
    return SetEndOfFile(AsHandle(handle)) != 0;
}

bool SysSetTimes(intptr_t handle, const SystemFileTime* creation, const SystemFileTime* access,
                 const SystemFileTime* modification) {
    FILETIME times[3];
    if (creation != nullptr)
        times[0] = ToFileTimeStruct(*creation);
    if (access != nullptr)
        times[1] = ToFileTimeStruct(*access);
    if (modification != nullptr)
        times[2] = ToFileTimeStruct(*modification);
    // A null time passes null, which SetFileTime takes as "leave unchanged", so the unset entries
    // of times are never read.
    return SetFileTime(AsHandle(handle), creation != nullptr ? &times[0] : nullptr,
                       access != nullptr ? &times[1] : nullptr,
                       modification != nullptr ? &times[2] : nullptr) != 0;
}

bool SysIsCharacterOrPipe(intptr_t handle) {
    DWORD type = GetFileType(AsHandle(handle));
    // Consoles and other character devices count along with pipes; disk files and unknown types do
    // not.
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

// ---- names

int CreateFolder(const char* name, const wchar16* wideName, uint32_t attributes) {
    BOOL ok = UseWideName(wideName) ? CreateDirectoryW(AsWide(wideName), nullptr)
                                    : CreateDirectoryA(NarrowOrEmpty(name), nullptr);
    if (ok) {
        // The result of the attribute write is ignored: the folder counts as made.
        WriteAttributes(name, wideName, attributes);
        return 0;
    }
    DWORD error = GetLastError();
    // 2 means a folder on the way is missing; 1 is any other failure, an existing name included.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 2 : 1;
}

uint32_t ReadAttributes(const char* name, const wchar16* wideName) {
    return UseWideName(wideName) ? GetFileAttributesW(AsWide(wideName))
                                 : GetFileAttributesA(NarrowOrEmpty(name));
}

bool PathExists(const char* name, const wchar16* wideName) {
    // Any failure to read the attributes, access denied included, counts as absent.
    return ReadAttributes(name, wideName) != INVALID_FILE_ATTRIBUTES;
}

bool WriteAttributes(const char* name, const wchar16* wideName, uint32_t attributes) {
    BOOL ok = UseWideName(wideName) ? SetFileAttributesW(AsWide(wideName), attributes)
                                    : SetFileAttributesA(NarrowOrEmpty(name), attributes);
    return ok != 0;
}

bool DeleteByName(const char* name, const wchar16* wideName) {
    BOOL ok = UseWideName(wideName) ? DeleteFileW(AsWide(wideName)) : DeleteFileA(NarrowOrEmpty(name));
    return ok != 0;
}

void ExpandFullPath(const char* source, char* destination) {
    char full[PATH_BUFFER_SIZE];
    char* filePart = nullptr;
    DWORD length = GetFullPathNameA(source, PATH_BUFFER_SIZE, full, &filePart);
    // A result of 0, or one not below the buffer size (then the size needed), leaves the source
    // unchanged.
    if (length == 0 || length >= (DWORD)PATH_BUFFER_SIZE)
        CopyBounded(destination, source, PATH_BUFFER_SIZE);
    else
        CopyBounded(destination, full, PATH_BUFFER_SIZE);
}
