// Enumerating the entries that match a wildcard pattern, and looking up one existing file
// or folder with its size, attributes and times.
#pragma once
#include "platform/file_time.h"
#include "platform/platform_types.h"

struct FoundEntry {
    char name[PATH_BUFFER_SIZE];         // the pattern's folder part + the entry's name
    wchar16 wideName[PATH_BUFFER_SIZE];  // empty when the path is plain ASCII
    uint64_t size;
    uint32_t attributes;
    uint32_t dosTime;                    // modification time
    bool isFolder;
    FileDateTime modified;
    FileDateTime created;
    FileDateTime accessed;
    char shortName[PATH_BUFFER_SIZE];    // 8.3 alias; empty when there is none
    // POSIX only (zero elsewhere): the type and permission bits of what the name leads to, and
    // whether the name itself is a symbolic link, from the one look the scan takes.
    uint32_t unixMode = 0;
    bool isLink = false;
};

class FolderScanner {
public:
    FolderScanner();
    ~FolderScanner();
    // Starts a new scan. The wide pattern, when non-empty, is what the system searches where
    // it can use one; otherwise the narrow pattern's conversion is taken.
    void SetPattern(const char* pattern, const wchar16* widePattern = nullptr);
    // The next matching entry, never "." or ".."; false when there is none.
    bool NextEntry(FoundEntry& entry);
    // One existing file or folder; false for wildcard names or when nothing is found.
    static bool FindOne(const char* name, const wchar16* wideName, FoundEntry& entry);

    char pattern[PATH_BUFFER_SIZE];
    wchar16 widePattern[PATH_BUFFER_SIZE];
    bool firstStep;
    intptr_t findHandle;  // the running search (a HANDLE on Win32, the back end's state on POSIX), or -1

private:
    FolderScanner(const FolderScanner&) = delete;
    FolderScanner& operator=(const FolderScanner&) = delete;
    void CloseSearch();
};

inline bool FindOne(const char* name, const wchar16* wideName, FoundEntry& entry) {
    return FolderScanner::FindOne(name, wideName, entry);
}
