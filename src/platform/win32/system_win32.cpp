// Win32 back end for process and system calls, and the process heap.
#include <windows.h>

#include "platform/charset.h"
#include "platform/containers.h"
#include "platform/system.h"

uint32_t TickCount() {
    return GetTickCount();
}

void SleepMs(uint32_t milliseconds) {
    Sleep(milliseconds);
}

uint32_t CurrentProcessId() {
    return GetCurrentProcessId();
}

// The major version of the NT family, or 0 on other Windows; it is worked out on the first call
// and kept in the static after that.
int NtMajorVersion() {
    static int major = -1;
    if (major < 0) {
        OSVERSIONINFOA info;
        info.dwOSVersionInfoSize = sizeof(info);
        // A failed version call also counts as not NT.
        major = GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT ? (int)info.dwMajorVersion : 0;
    }
    return major;
}

uint32_t LastSystemError() {
    return GetLastError();
}

bool SetEnvironmentVar(const char* name, const char* value) {
    return SetEnvironmentVariableA(name, value) != 0;
}

bool GetEnvironmentVar(const char* name, char* buffer, size_t capacity) {
    if (capacity == 0)
        return false;
    DWORD length = GetEnvironmentVariableA(name, buffer, (DWORD)capacity);
    // When the buffer is too small, the call returns the size it needs, so length >= capacity
    // means the value did not fit. A missing variable gives 0. Either way the buffer is left
    // empty, not partly filled.
    if (length == 0 || length >= capacity) {
        buffer[0] = 0;
        return false;
    }
    return true;
}

bool ModuleFileName(char* buffer, size_t capacity) {
    if (capacity == 0)
        return false;
    DWORD length = GetModuleFileNameA(nullptr, buffer, (DWORD)capacity);
    // A name cut short by a small buffer returns the full capacity, so that case is refused as
    // well.
    if (length == 0 || length >= capacity) {
        buffer[0] = 0;
        return false;
    }
    return true;
}

bool SetCurrentFolder(const char* path) {
    return SetCurrentDirectoryA(path) != 0;
}

bool GetCurrentFolder(char* buffer, size_t capacity) {
    if (capacity == 0)
        return false;
    DWORD length = GetCurrentDirectoryA((DWORD)capacity, buffer);
    if (length == 0 || length >= capacity) {
        buffer[0] = 0;
        return false;
    }
    return true;
}

bool TempFolderPath(char* buffer, size_t capacity) {
    if (capacity == 0)
        return false;
    DWORD length = GetTempPathA((DWORD)capacity, buffer);
    if (length == 0 || length >= capacity) {
        buffer[0] = 0;
        return false;
    }
    // A trailing separator is added so a file name can be appended directly: "C:\Temp" becomes
    // "C:\Temp\".
    if (buffer[length - 1] != '\\' && buffer[length - 1] != '/') {
        // The separator and the terminator both need room, so length + 2 must not exceed capacity.
        if (length + 1 >= capacity) {
            buffer[0] = 0;
            return false;
        }
        buffer[length] = '\\';
        buffer[length + 1] = 0;
    }
    return true;
}

bool MoveByName(const char* oldName, const char* newName) {
    return MoveFileA(oldName, newName) != 0;
}

bool DeleteAtRestart(const char* name) {
    return MoveFileExA(name, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

bool RemoveFolder(const char* name) {
    return RemoveDirectoryA(name) != 0;
}

void* HeapAllocate(size_t bytes) {
    return HeapAlloc(GetProcessHeap(), 0, bytes);
}

void HeapRelease(void* pointer) {
    // A null pointer is ignored.
    if (pointer != nullptr)
        HeapFree(GetProcessHeap(), 0, pointer);
}

void* HeapResize(void* pointer, size_t bytes) {
    // A null pointer starts a fresh allocation instead of being passed to HeapReAlloc.
    if (pointer == nullptr)
        return HeapAllocate(bytes);
    return HeapReAlloc(GetProcessHeap(), 0, pointer, bytes);
}
