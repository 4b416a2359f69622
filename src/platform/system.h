// The process and system calls the run needs: tick count, environment, the program's own
// file, current and temporary folders, renames, the system version, sleeping, last error.
#pragma once
#include "platform/platform_types.h"

// Milliseconds since some fixed moment; wraps around.
uint32_t TickCount();
void SleepMs(uint32_t milliseconds);
uint32_t CurrentProcessId();
// The major version on the Windows NT family, else 0 (always 0 on POSIX). Read once.
int NtMajorVersion();
// The error of the last failed system call, as a Win32 error number (SYSTEM_ERROR_* in
// platform_types.h); POSIX errors are mapped onto those.
uint32_t LastSystemError();

// Set for this process and inherited by the programs it starts.
bool SetEnvironmentVar(const char* name, const char* value);
// False when the variable is not set or does not fit (buffer then empty).
bool GetEnvironmentVar(const char* name, char* buffer, size_t capacity);
// Full path of the program's own file; false (buffer empty) when it cannot be had.
bool ModuleFileName(char* buffer, size_t capacity);
bool SetCurrentFolder(const char* path);
bool GetCurrentFolder(char* buffer, size_t capacity);
// The system's temporary folder, ending with a separator.
bool TempFolderPath(char* buffer, size_t capacity);
// Renames a file or folder; fails when the new name exists.
bool MoveByName(const char* oldName, const char* newName);
// Asks the system to delete the file at the next restart (false where there is no such thing).
bool DeleteAtRestart(const char* name);
// Removes an empty folder.
bool RemoveFolder(const char* name);
