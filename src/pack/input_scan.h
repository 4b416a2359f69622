// Collects what zep create packs: each command-line path and, for a folder, everything under
// it, with the stored name, size, attributes and time of each item. Symbolic links (unless
// followed), special files and unreadable items are left out with a warning that counts.
#pragma once
#include <stdint.h>

#include <deque>
#include <filesystem>
#include <unordered_set>
#include <string>
#include <vector>

#include "pack/exclude_globs.h"
#include "platform/file_time.h"
#include "platform/platform_types.h"

struct InputItem {
    std::string diskName;          // for the system, narrow
    std::u16string diskWideName;   // its UTF-16 twin; empty when the narrow name says it all
    std::string storedName;        // UTF-8, relative, '\' between the parts
    bool isDirectory = false;
    uint64_t size = 0;
    uint32_t attributes = 0;
    uint32_t unixMode = 0;         // type and permission bits; 0 where the system has none
    FileDateTime modified = {};
};

// The path the standard library needs for an item's file (the wide name on Windows).
std::filesystem::path FsPathOf(const std::string& narrow, const std::u16string& wide);

class InputScanner {
public:
    // baseDir (may be empty) is where relative paths start; excludes must outlive the scanner.
    InputScanner(const std::string& baseDir, const ExcludeList& excludes, bool followLinks = false)
        : baseDir(baseDir), excludes(excludes), followLinks(followLinks) {}
    // Adds a command-line path and, for a folder, its contents (each folder after what it
    // holds, so that extraction can set its time and attributes last). Items that cannot be
    // read are reported with the reason and left out (counted in droppedItems); false only
    // for a name that cannot be stored at all.
    bool AddPath(const char* path);

    std::deque<InputItem> items;  // grows without moving what it holds
    uint64_t totalBytes = 0;
    int droppedItems = 0;  // named or found but not packed: the run ends with a warning

private:
    bool AddFound(const std::string& disk, const std::u16string& wide, const std::string& stored,
                  bool isDirectory, uint64_t size, uint32_t attributes, const FileDateTime& modified,
                  uint32_t scannedMode);  // the scan's POSIX mode, or zero to look it up
    bool ScanFolder(const std::string& disk, const std::u16string& wide, const std::string& stored);
    bool ScanFolderContents(const std::string& disk, const std::u16string& wide, const std::string& stored,
                            const std::string& pattern, const std::u16string& widePattern);
    bool StoredNameFits(const std::string& stored, const std::string& shown);
    void Drop(const char* format, const std::string& name, const std::string& reason);

    std::string baseDir;
    const ExcludeList& excludes;
    bool followLinks;
    std::unordered_set<std::string> seen;
    std::vector<std::filesystem::path> openFolders;  // followed links must not loop
};
