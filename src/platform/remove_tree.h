// Removal of a file, a link or a whole folder tree that never enters a link or reparse point:
// one met anywhere (at path itself too) is removed as a link and what it points to is left
// alone. Used for the temporary folder's clean-up and the Delete command.
#pragma once
#include "platform/platform_types.h"

// path is relative to the current folder or absolute; widePath, where given, is the same path in
// UTF-16 (Windows). Read-only entries are removed too. True when nothing is left at path.
bool RemoveTreeNoFollow(const char* path, const wchar16* widePath);
