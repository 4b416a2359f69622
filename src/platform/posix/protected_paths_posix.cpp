// The installed system's top-level folders, which the Delete command never removes.
#include "platform/charset.h"
#include "platform/protected_paths.h"

namespace {

const char* const SYSTEM_FOLDER_NAMES[] = {"/bin", "/boot", "/etc", "/lib", "/sbin", "/usr"};

}  // namespace

int SystemFolders(char (*folders)[PATH_BUFFER_SIZE], int capacity) {
    int count = 0;
    for (const char* name : SYSTEM_FOLDER_NAMES) {
        if (count >= capacity)
            break;
        CopyBounded(folders[count++], name, PATH_BUFFER_SIZE);
    }
    return count;
}
