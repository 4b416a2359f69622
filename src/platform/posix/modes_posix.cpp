// Setting archived POSIX modes on extracted files and folders.
#define _FILE_OFFSET_BITS 64
#include <sys/stat.h>

#include "platform/file_modes.h"
#include "platform/posix/posix_names.h"

namespace {

// umask can only be read by setting it; read once, before any extraction runs.
mode_t ProcessUmask() {
    static mode_t bits = 0;
    static bool known = false;
    if (!known) {
        bits = umask(022);
        umask(bits);
        known = true;
    }
    return bits;
}

}  // namespace

bool ApplyArchivedMode(const char* name, const wchar16* wideName, uint32_t archivedMode, bool keepSpecial) {
    char path[PATH_BUFFER_SIZE];
    struct stat info;
    // Only what the extraction made itself: a link found there is never followed.
    if (!PosixName(name, wideName, path) || lstat(path, &info) != 0)
        return false;
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return false;
    mode_t mode = (mode_t)EffectiveMode(archivedMode, (uint32_t)ProcessUmask(), keepSpecial, S_ISDIR(info.st_mode));
    if ((info.st_mode & 07777) == mode)
        return true;
    return chmod(path, mode) == 0;
}
