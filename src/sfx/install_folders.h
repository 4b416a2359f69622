// Removing a folder with everything in it, and the temporary folder of a TempMode install
// (also on a fatal end of the run: the run outline registers RemoveTempFolderIfAny for it).
#pragma once
#include "platform/platform_types.h"

// Deletes the folder and its content without asking; links inside (and the folder itself, when
// it is one) are removed as links, never followed. True when the folder is gone.
bool RemoveFolderTree(const char* path, const wchar16* widePath = nullptr);
// Creates and enters the temporary folder of a TempMode install. It must be new: a folder of
// that name made by someone else beforehand is refused (false) rather than installed into.
bool EnterNewTempFolder(const char* path);
// The temporary-folder removal at the end of a TempMode run: only a current directory whose
// last component starts with "ZepSFX" is removed, after leaving it for its parent.
void RemoveTempFolder();
// RemoveTempFolder when the script asked for TempMode.
void RemoveTempFolderIfAny();
