// POSIX permission bits for extracted entries that were archived on a POSIX system. Windows
// has no such bits: there the entries keep the attributes the extraction gives them.
#pragma once
#include <stdint.h>

#include "platform/platform_types.h"

// The permission part of an archived mode (type bits dropped), setuid, setgid and sticky
// only with keepSpecial, then masked by the process's umask as tar does for a plain user.
uint32_t EffectiveMode(uint32_t archivedMode, uint32_t umaskBits, bool keepSpecial, bool isFolder);

// Gives an extracted file or folder the EffectiveMode of its archived mode, never through a
// symbolic link. A folder keeps read, write and search for its owner, so that the entries
// after it can still be extracted into it. True on success; always true on Windows.
bool ApplyArchivedMode(const char* name, const wchar16* wideName, uint32_t archivedMode, bool keepSpecial);
// The same through the open handle of a file the extraction just made, which saves looking its
// name up again. False when it could not be set that way.
bool ApplyArchivedModeToHandle(intptr_t handle, uint32_t archivedMode, bool keepSpecial);
