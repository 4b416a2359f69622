// The POSIX form of a name given as a narrow and an optional wide string: the wide one wins
// (as UTF-8), and '\' becomes '/'. Shared by the POSIX back-end files only.
#pragma once
#include "platform/file_time.h"
#include "platform/platform_types.h"

// output holds PATH_BUFFER_SIZE bytes; false (errno ENAMETOOLONG) when the name does not fit.
bool PosixName(const char* name, const wchar16* wideName, char* output);
// Attributes of a stat result: directory and read-only, archive for everything else.
struct stat;
uint32_t AttributesFromStat(const struct stat& info);
// utimensat on a path; a null time is left alone.
bool SetTimesOfPath(const char* path, const SystemFileTime* access, const SystemFileTime* modification);
// Removes name inside the open folder parent: a file or link as itself, a folder with
// everything in it, never entering a link. True when nothing is left at the name.
bool RemoveTreeAt(int parent, const char* name);
