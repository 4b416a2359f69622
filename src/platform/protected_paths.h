// What the Delete command must never remove: the folders the system itself lives in. (Links on
// its way are refused by its search, platform/remove_tree.h.)
#pragma once
#include "platform/platform_types.h"

const int SYSTEM_FOLDER_CAPACITY = 8;

// Writes the full paths (no trailing separator) of the system's own folders: the Windows and
// system folders on Windows, the installed system's top-level folders on POSIX. Returns how many
// were written, at most capacity.
int SystemFolders(char (*folders)[PATH_BUFFER_SIZE], int capacity);
