// The Windows and system folders (both system folders on a 64-bit system), which the Delete
// command never removes.
#include <windows.h>

#include <string.h>

#include "platform/protected_paths.h"

namespace {

bool AddFolder(char (*folders)[PATH_BUFFER_SIZE], int capacity, int* count, UINT length) {
    if (*count >= capacity || length == 0 || length >= (UINT)PATH_BUFFER_SIZE)
        return false;
    char* folder = folders[*count];
    if (length > 3 && folder[length - 1] == '\\')
        folder[length - 1] = 0;
    (*count)++;
    return true;
}

}  // namespace

int SystemFolders(char (*folders)[PATH_BUFFER_SIZE], int capacity) {
    int count = 0;
    if (count < capacity)
        AddFolder(folders, capacity, &count, GetWindowsDirectoryA(folders[count], PATH_BUFFER_SIZE));
    if (count < capacity)
        AddFolder(folders, capacity, &count, GetSystemDirectoryA(folders[count], PATH_BUFFER_SIZE));
    // The 32-bit system folder of a 64-bit system; the call is missing before XP.
    typedef UINT(WINAPI * Wow64FolderCall)(LPSTR, UINT);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    Wow64FolderCall wow64Folder =
        kernel != nullptr ? (Wow64FolderCall)(void*)GetProcAddress(kernel, "GetSystemWow64DirectoryA") : nullptr;
    if (wow64Folder != nullptr && count < capacity)
        AddFolder(folders, capacity, &count, wow64Folder(folders[count], PATH_BUFFER_SIZE));
    return count;
}
