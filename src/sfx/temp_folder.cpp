// The temporary folder of a TempMode install, removed when the run ends (normally or fatally),
// and the folder-tree removal it shares with the Delete command.
#include <string.h>

#include <new>

#include "platform/charset.h"
#include "platform/dir_scan.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/remove_tree.h"
#include "platform/system.h"
#include "sfx/install_folders.h"
#include "sfx/settings.h"

namespace {

const uint32_t ATTRIBUTE_REPARSE_POINT = 0x400;
const char TEMP_FOLDER_PREFIX[] = "ZepSFX";

// One level of the walk; on the heap, because a deep tree would need far more stack than a
// Windows thread has.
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

bool RemoveFolderTree(const char* path, const wchar16* widePath) {
    // A link to a folder goes by a plain delete (POSIX) or as a reparse point (Windows); what it
    // points to is never entered.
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
                RemoveFolderTree(level->entry.name, wide);
            else
                DeleteFileEntry(level->entry.name, wide);
        }
    }
    delete level;
    return RemoveFolder(path) || !PathExists(path, widePath);
}

bool EnterNewTempFolder(const char* path) {
    // Under a shared temporary folder another user could have made the name in advance and
    // would then control what the setup programs find there.
    return CreatePrivateFolder(path) && SetCurrentFolder(path);
}

void RemoveTempFolder() {
    if (gSettings.keepTempFolder)
        return;
    char current[PATH_BUFFER_SIZE];
    if (!GetCurrentFolder(current, sizeof current))
        return;
    if (CompareNoCaseN(NamePart(current), TEMP_FOLDER_PREFIX, sizeof TEMP_FOLDER_PREFIX - 1) != 0)
        return;
    // A folder cannot be removed while it is the current directory.
    if (!SetCurrentFolder(".."))
        return;
#ifdef _WIN32
    // From handles, never entering a junction swapped in while the folder goes.
    RemoveTreeNoFollow(current, nullptr);
#else
    RemoveFolderTree(current);
#endif
}

void RemoveTempFolderIfAny() {
    if (gSettings.tempMode)
        RemoveTempFolder();
}
