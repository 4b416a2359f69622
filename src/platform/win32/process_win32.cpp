// Win32 back end for starting programs (CreateProcessA with a command line quoted so that the
// usual splitting gives back the arguments), waiting for them, and the token privileges and
// handle-based security calls that restoring stored security descriptors needs.
#include <windows.h>
#include <string.h>

#include "platform/process.h"
#include "platform/win32/handles_win32.h"
#include "platform/win32/private_folder_win32.h"
#include "platform/win32/win32_names.h"

namespace {

const size_t COMMAND_LINE_CAPACITY = 32768;

// Appends one argument quoted by the rules the C runtime's splitting reverses: backslashes
// count literally unless they precede a quote, where they are doubled.
bool AppendQuoted(char* line, size_t* used, const char* argument) {
    auto put = [&](char c) {
        if (*used + 1 >= COMMAND_LINE_CAPACITY)
            return false;
        line[(*used)++] = c;
        return true;
    };
    if (*used > 0 && !put(' '))
        return false;
    if (!put('"'))
        return false;
    for (const char* p = argument;; p++) {
        size_t backslashes = 0;
        while (*p == '\\') {
            backslashes++;
            p++;
        }
        size_t copies = *p == 0 ? backslashes * 2 : *p == '"' ? backslashes * 2 + 1 : backslashes;
        for (size_t i = 0; i < copies; i++)
            if (!put('\\'))
                return false;
        if (*p == 0)
            break;
        if (!put(*p))
            return false;
    }
    return put('"');
}

bool EnablePrivilege(HANDLE token, const char* privilegeName) {
    TOKEN_PRIVILEGES privileges;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueA(nullptr, privilegeName, &privileges.Privileges[0].Luid))
        return false;
    // Success with ERROR_NOT_ALL_ASSIGNED means the token lacks the privilege.
    return AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) && GetLastError() == 0;
}

}  // namespace

bool StartProgram(const char* const* arguments, intptr_t* process) {
    *process = NO_PROCESS;
    if (arguments == nullptr || arguments[0] == nullptr || arguments[0][0] == 0)
        return false;
    char* line = (char*)HeapAlloc(GetProcessHeap(), 0, COMMAND_LINE_CAPACITY);
    if (line == nullptr)
        return false;
    size_t used = 0;
    bool fits = true;
    for (size_t i = 0; arguments[i] != nullptr && fits; i++)
        fits = AppendQuoted(line, &used, arguments[i]);
    line[used] = 0;
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started;
    bool ok = fits && CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started);
    HeapFree(GetProcessHeap(), 0, line);
    if (!ok)
        return false;
    CloseHandle(started.hThread);
    *process = reinterpret_cast<intptr_t>(started.hProcess);
    return true;
}

void WaitForProcessEnd(intptr_t process) {
    if (process == NO_PROCESS)
        return;
    while (WaitForSingleObject(AsHandle(process), 10) == WAIT_TIMEOUT) {
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
    }
}

void CloseProcess(intptr_t process) {
    if (process != NO_PROCESS)
        CloseHandle(AsHandle(process));
}

bool SetRunnable(const char*, bool) {
    return true;
}

bool EnableRestorePrivileges() {
    static bool tried = false;
    static bool securityPrivilegeHeld = false;
    if (tried)
        return securityPrivilegeHeld;
    tried = true;
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token))
        return false;
    securityPrivilegeHeld = EnablePrivilege(token, "SeSecurityPrivilege");
    EnablePrivilege(token, "SeRestorePrivilege");
    CloseHandle(token);
    return securityPrivilegeHeld;
}

bool SetFileSecurityDescriptor(const char* name, const wchar16* wideName, uint32_t information,
                               const void* descriptor, size_t size) {
    if (descriptor == nullptr || size == 0)
        return false;
    // On a handle to the entry itself, reached without passing a reparse point: a link planted
    // in the destination never lends its target these rights.
    DWORD access = READ_CONTROL;
    if ((information & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION)) != 0)
        access |= WRITE_OWNER;
    if ((information & DACL_SECURITY_INFORMATION) != 0)
        access |= WRITE_DAC;
    if ((information & SACL_SECURITY_INFORMATION) != 0)
        access |= ACCESS_SYSTEM_SECURITY;
    HeldFolders held;
    HANDLE entry;
    char link[PATH_BUFFER_SIZE];
    if (OpenEntryBelow(name, wideName, access, held, &entry, link) != BELOW_DONE)
        return false;
    bool set = SetKernelObjectSecurity(entry, information, const_cast<void*>(descriptor)) != 0;
    CloseHandle(entry);
    return set;
}

bool CreatePrivateFolder(const char* path) {
    return CreateFolderForUserOnly(path);
}
