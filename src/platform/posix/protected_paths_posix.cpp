// The installed system's top-level folders, and symbolic links seen without following them.
#include <sys/stat.h>

#include "platform/charset.h"
#include "platform/posix/posix_names.h"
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

bool IsLinkOrReparsePoint(const char* path) {
    char name[PATH_BUFFER_SIZE];
    struct stat info;
    return PosixName(path, nullptr, name) && lstat(name, &info) == 0 && S_ISLNK(info.st_mode);
}
