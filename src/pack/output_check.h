// What zep create may do to files already where its output goes: replace an earlier archive
// or installer of ours (never anything else unless forced), and clear away the later volumes
// a previous, longer run of the same set left behind.
#pragma once
#include <string>

// True when the file holds our archive marker where the module would look for it (an archive,
// a volume or an installer made by zep).
bool IsOurArchiveFile(const std::string& path);

// True when path may be written: it does not exist, is empty, or is one of our archives.
// Otherwise problem says why not.
bool OutputMayBeReplaced(const std::string& path, std::string& problem);

// After a set whose last volume is lastVolume: removes the volumes that follow it by name and
// are ours (a previous run made more of them). Returns how many were removed.
int RemoveStaleVolumes(const std::string& lastVolume, bool partNumbering);
