// What the system-independent half of the platform layer asks of a back end (win32/ or
// posix/): raw file-handle calls for DiskFile and single-character uppercasing.
// Not for use outside src/platform.
#pragma once
#include "platform/file_time.h"
#include "platform/platform_types.h"

// ANSI uppercase of one byte (CharUpperA of a single character on Win32).
int UpperAnsiByte(int c);

// Raw handle operations. Names: the wide one wins where the system can use it.
bool SysOpenExisting(const char* name, const wchar16* wideName, bool update, bool shareWrite,
                     intptr_t* handle);
bool SysCreateOutput(const char* name, const wchar16* wideName, intptr_t* handle);
bool SysClose(intptr_t handle);
// Bytes read, or -1.
int32_t SysRead(intptr_t handle, void* buffer, int32_t size);
// True only when every byte was written; written receives the count that was.
bool SysWrite(intptr_t handle, const void* buffer, size_t size, size_t* written);
bool SysSeek(intptr_t handle, int origin, int64_t offset);
bool SysPosition(intptr_t handle, int64_t* position);
bool SysCutAtPosition(intptr_t handle);
// Each time may be null (left alone).
bool SysSetTimes(intptr_t handle, const SystemFileTime* creation, const SystemFileTime* access,
                 const SystemFileTime* modification);
bool SysIsCharacterOrPipe(intptr_t handle);

// 0-based day of the year of a date (for FileDateTime::dayOfYear).
int32_t DayOfYear(int32_t year, int32_t month, int32_t day);
