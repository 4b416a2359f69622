// Starting programs without a shell and waiting for them, the process rights that applying
// stored security descriptors needs, and the private working folder of a temporary install. A process is an intptr_t: a HANDLE on Win32, a pid on POSIX.
#pragma once
#include "platform/platform_types.h"

const intptr_t NO_PROCESS = 0;

// arguments is argv-style and null-terminated; arguments[0] names the program (searched on the
// PATH when it has no folder part). No shell ever sees the arguments. process receives the new
// process, to be closed with CloseProcess.
bool StartProgram(const char* const* arguments, intptr_t* process);
// Returns when the process has ended. On Win32 the calling thread's pending window messages are
// taken off the queue meanwhile (without being handled), so a hidden window cannot fill it.
void WaitForProcessEnd(intptr_t process);
// Releases the process (NO_PROCESS is ignored); the program itself goes on running.
void CloseProcess(intptr_t process);

// Lets the file's owner run it (POSIX execute bits follow the read bits) or takes that back;
// extracted files carry no execute bit. True when done; always true on Windows, where running
// depends on the name.
bool SetRunnable(const char* path, bool runnable);

// Enables the privileges for setting security descriptors, once per process; true when the
// one for system access-control lists was really granted. False on POSIX.
bool EnableRestorePrivileges();
// Sets parts of a file's security descriptor (information: the Win32 *_SECURITY_INFORMATION
// bits). The wide name wins when non-empty. False on failure and on POSIX, which has no such thing.
bool SetFileSecurityDescriptor(const char* name, const wchar16* wideName, uint32_t information,
                               const void* descriptor, size_t size);

// Creates a folder that did not exist before and that only this user can enter (mode 0700 on
// POSIX; on Windows the user's temporary folder is private already). False when the name exists.
bool CreatePrivateFolder(const char* path);
