// The temporary folder of a TempMode install, removed when the run ends (normally or fatally),
// and the folder-tree removal (which never enters a link) under its older name.
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/remove_tree.h"
#include "platform/system.h"
#include "sfx/install_folders.h"
#include "sfx/settings.h"

namespace {

const char TEMP_FOLDER_PREFIX[] = "ZepSFX";

}  // namespace

bool RemoveFolderTree(const char* path, const wchar16* widePath) {
    return RemoveTreeNoFollow(path, widePath);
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
    RemoveTreeNoFollow(current, nullptr);
}

void RemoveTempFolderIfAny() {
    if (gSettings.tempMode)
        RemoveTempFolder();
}
