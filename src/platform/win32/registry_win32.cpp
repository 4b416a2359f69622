// Registry access for the program files folder and the remembered destinations.
#include <windows.h>

#include "platform/registry.h"

namespace {

// The key under HKEY_CURRENT_USER that holds the remembered destinations; reads and writes both go
// through it, and a store creates it if needed.
const char SAVED_PATHS_KEY[] = "Software\\Tollux SFX";

bool QueryString(HKEY root, const char* keyName, const char* valueName, char* buffer, size_t capacity) {
    if (capacity == 0)
        return false;
    buffer[0] = 0;
    HKEY key;
    if (RegOpenKeyExA(root, keyName, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    // One byte less than the buffer is offered, so a terminator can always be added even when the
    // stored string has none.
    DWORD size = (DWORD)(capacity - 1);
    LONG status = RegQueryValueExA(key, valueName, NULL, &type, (BYTE*)buffer, &size);
    RegCloseKey(key);
    // Any other value type, such as a number, counts as missing and leaves the buffer empty.
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        buffer[0] = 0;
        return false;
    }
    // size is the byte count read, with the stored terminator if there was one, so writing a zero
    // there ends the string either way.
    buffer[size < capacity ? size : capacity - 1] = 0;
    return true;
}

}  // namespace

bool ReadProgramFilesFolder(char* buffer, size_t capacity) {
    return QueryString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", buffer,
                       capacity);
}

bool LoadSavedDestinationValue(const char* valueName, char* buffer, size_t capacity) {
    return QueryString(HKEY_CURRENT_USER, SAVED_PATHS_KEY, valueName, buffer, capacity);
}

bool StoreSavedDestinationValue(const char* valueName, const char* folder) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, SAVED_PATHS_KEY, 0, NULL, 0, KEY_WRITE, NULL, &key, NULL) != ERROR_SUCCESS)
        return false;
    // The length passed includes the terminator, so the stored string carries its own end.
    LONG status = RegSetValueExA(key, valueName, 0, REG_SZ, (const BYTE*)folder, (DWORD)lstrlenA(folder) + 1);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}
