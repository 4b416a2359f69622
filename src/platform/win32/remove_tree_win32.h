// Removal of a tree that starts inside a folder held open: the Delete command's matches are
// removed without looking up the folder's path again.
#pragma once
#include <windows.h>

#include "platform/platform_types.h"

// Removes the entry whose full name is path (its last component is looked up inside folder,
// the rest only names it in the buffer the walk extends) with everything in it, never entering
// a reparse point. path holds PATH_BUFFER_SIZE units. True when nothing is left.
bool RemoveTreeInFolder(HANDLE folder, wchar16* path);
