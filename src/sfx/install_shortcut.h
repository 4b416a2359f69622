// The field processing of the Shortcut command, kept apart from the writing of the link so
// that it can be checked on any system.
#pragma once
#include <stddef.h>

// The ShortcutFolder a first field names ('P', 'S', 'T', anything else the desktop).
int ShortcutFolderOf(const char* field);
// Program and arguments of the second field; target and arguments hold PATH_CAPACITY bytes.
// A quoted program ends at its closing quote; otherwise the longest leading part that names an
// existing file, cut at a blank (or at a '/' when slashStartsArguments), is the program.
void SplitShortcutTarget(const char* field, bool slashStartsArguments, char* target, char* arguments);
// The link's path (PATH_CAPACITY bytes) from the special folder, the group folder (may be
// empty) and the name whose last component names the link; announce receives the folder the
// link goes into.
void ShortcutLinkPath(const char* folderPath, const char* group, const char* name, char* linkPath, char* announce);
