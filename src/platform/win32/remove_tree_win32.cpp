// Windows tree removal by name: a reparse point (at the top or met inside) is removed as itself
// and never entered; read-only entries lose the attribute first. Each level of the walk lives on
// the heap, as a deep tree would need far more stack than a thread has.
#include "platform/remove_tree.h"

#include <string.h>

#include <new>

#include "platform/charset.h"
#include "platform/dir_scan.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace {

const uint32_t ATTRIBUTE_REPARSE_POINT = 0x400;

struct TreeLevel {
    FolderScanner scanner;
    FoundEntry entry;
};

bool AppendPattern(const char* path, const wchar16* widePath, char* pattern, wchar16* widePattern) {
    size_t length = strlen(path);
    if (length + 3 > (size_t)PATH_BUFFER_SIZE)
        return false;
    memcpy(pattern, path, length);
    memcpy(pattern + length, "\\*", 3);
    ToNativeSeparators(pattern);
    widePattern[0] = 0;
    if (widePath != nullptr && widePath[0] != 0) {
        size_t wideLength = WideLength(widePath);
        if (wideLength + 3 > (size_t)PATH_BUFFER_SIZE)
            return false;
        WideCopy(widePattern, widePath);
        const wchar16 tail[] = {'\\', '*', 0};
        WideAppend(widePattern, tail);
    }
    return true;
}

bool DeleteFileEntry(const char* name, const wchar16* wideName) {
    if (DeleteByName(name, wideName))
        return true;
    ResetAttributes(name, wideName);
    return DeleteByName(name, wideName);
}

}  // namespace

bool RemoveTreeNoFollow(const char* path, const wchar16* widePath) {
    if (DeleteByName(path, widePath))
        return true;
    uint32_t attributes = ReadAttributes(path, widePath);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return !PathExists(path, widePath);
    if ((attributes & ATTRIBUTE_REPARSE_POINT) != 0)
        return RemoveFolder(path);
    if (!IsFolderAttribute(attributes))
        return DeleteFileEntry(path, widePath);
    ResetAttributes(path, widePath);

    TreeLevel* level = new (std::nothrow) TreeLevel;
    if (level == nullptr)
        return false;
    char pattern[PATH_BUFFER_SIZE];
    wchar16 widePattern[PATH_BUFFER_SIZE];
    if (AppendPattern(path, widePath, pattern, widePattern)) {
        level->scanner.SetPattern(pattern, widePattern);
        while (level->scanner.NextEntry(level->entry)) {
            const wchar16* wide = level->entry.wideName[0] != 0 ? level->entry.wideName : nullptr;
            if (level->entry.isFolder)
                RemoveTreeNoFollow(level->entry.name, wide);
            else
                DeleteFileEntry(level->entry.name, wide);
        }
    }
    delete level;
    return RemoveFolder(path) || !PathExists(path, widePath);
}
