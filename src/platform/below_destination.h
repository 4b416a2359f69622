// Writes below the destination (the current folder) that never pass through a link or reparse
// point the run did not make itself: each component is opened relative to the one before and
// never followed. The destination itself may be a link: the user chose it.
#pragma once
#include "platform/file_time.h"
#include "platform/platform_types.h"

enum BelowResult {
    BELOW_DONE = 0,
    BELOW_LINK,        // a component is a link or reparse point; linkName names it
    BELOW_NOT_FOLDER,  // a file stands where a folder goes
    BELOW_FAILED,      // any other failure (the system's error code is kept)
    BELOW_EXISTS,      // CreateNewFileBelow: something stands at the name; nothing was changed there
};

// Paths are relative to the current folder (an absolute one, which only the user can give,
// is taken as given up to its last component). linkName holds PATH_BUFFER_SIZE bytes and
// receives the path of a refused link.

// Creates path as a new file, with missing parent folders. Whatever stands at the name (a
// file, a link, a hard link's other name) is removed first and never written through.
BelowResult CreateFileBelow(const char* path, const wchar16* widePath, intptr_t* handle,
                            char* linkName);
// The same for a name where nothing stands yet, in a folder that exists: the common case of an
// extraction, tried first. Whatever stands at the name (even a link, or a name that differs
// only in case where names are matched so) gives BELOW_EXISTS and is left alone; a missing
// folder gives BELOW_FAILED. On any result but BELOW_DONE the caller takes the full way
// (asking, replacing, making folders) as if this had not been tried.
BelowResult CreateNewFileBelow(const char* path, const wchar16* widePath, intptr_t* handle,
                               char* linkName);
// Creates the folder with missing parents, or finds it existing (*created tells which). The
// attributes and the times (a null or reset time is left alone) are set through the folder
// opened, and on an existing folder only when applyToExisting is set.
BelowResult MakeFolderBelow(const char* path, const wchar16* widePath, uint32_t attributes,
                            const FileDateTime* modification, const FileDateTime* creation,
                            const FileDateTime* access, bool applyToExisting, bool* created,
                            char* linkName);
// Removes a file or a link (never what it points to) at path.
BelowResult DeleteBelow(const char* path, const wchar16* widePath, char* linkName);
// Sets the read-only attribute of a file through its open handle; false where the system can
// only do it by name (the caller then does that after closing).
bool ApplyAttributesToHandle(intptr_t handle, uint32_t attributes);
