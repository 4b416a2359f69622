// Collects what zep create packs: each command-line path and, for a folder, everything under
// it, with the stored name, size, attributes and time of each item. Symbolic links and
// special files are skipped with a warning; excluded and repeated items are left out.
#pragma once
#include <stdint.h>

#include <filesystem>
#include <set>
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
    FileDateTime modified = {};
};

// The path the standard library needs for an item's file (the wide name on Windows).
std::filesystem::path FsPathOf(const std::string& narrow, const std::u16string& wide);

class InputScanner {
public:
    // baseDir (may be empty) is where relative paths start; excludes must outlive the scanner.
    InputScanner(const std::string& baseDir, const ExcludeList& excludes)
        : baseDir(baseDir), excludes(excludes) {}
    // Adds a command-line path and, for a folder, its contents (each folder after what it
    // holds, so that extraction can set its time and attributes last). False, with the
    // reason printed, when something that should be packed cannot be read.
    bool AddPath(const char* path);

    std::vector<InputItem> items;
    uint64_t totalBytes = 0;

private:
    bool AddFound(const std::string& disk, const std::u16string& wide, const std::string& stored,
                  bool isDirectory, uint64_t size, uint32_t attributes, const FileDateTime& modified);
    bool ScanFolder(const std::string& disk, const std::u16string& wide, const std::string& stored);
    bool StoredNameFits(const std::string& stored, const std::string& shown);

    std::string baseDir;
    const ExcludeList& excludes;
    std::set<std::string> seen;
};
