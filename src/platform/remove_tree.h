// Removal of a file, a link or a whole folder tree that never enters a link or reparse point:
// one met anywhere (at path itself too) is removed as a link and what it points to is left
// alone. Used for the temporary folder's clean-up and the Delete command.
#pragma once
#include "platform/below_destination.h"
#include "platform/dir_scan.h"
#include "platform/platform_types.h"

// path is relative to the current folder or absolute; widePath, where given, is the same path in
// UTF-16 (Windows). Read-only entries are removed too. True when nothing is left at path.
bool RemoveTreeNoFollow(const char* path, const wchar16* widePath);

// The one folder a Delete mask searches, and the removal of what it matches, without passing
// through a link: the first trustedLength characters of the folder's path (the destination or a
// folder above it, which the user chose) are taken as they are, every component after them must
// be a real folder, and matches are removed from the folder opened, never by a fresh lookup of
// its path.
class MatchFolder {
public:
    MatchFolder();
    ~MatchFolder();
    // folder ends with a separator. BELOW_LINK names the refused component in linkName
    // (PATH_BUFFER_SIZE bytes).
    BelowResult Open(const char* folder, size_t trustedLength, const char* mask, char* linkName);
    // The next match, never "." or ".."; entry.name is the folder's path and the name. A link
    // is never a folder here, whatever it points to.
    bool NextEntry(FoundEntry& entry);
    // These take a match's full name as NextEntry gave it (newName: the same folder's path and
    // another name). Remove takes a folder with everything in it; a file or link goes as itself.
    bool Remove(const FoundEntry& entry);
    bool Exists(const char* name, const wchar16* wideName) const;
    bool Rename(const FoundEntry& entry, const char* newName);

    intptr_t state;  // the back end's open folder and listing

private:
    MatchFolder(const MatchFolder&) = delete;
    MatchFolder& operator=(const MatchFolder&) = delete;
};
