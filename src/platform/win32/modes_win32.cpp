// Windows has no POSIX modes: entries archived on POSIX keep the attributes the extraction
// gave them.
#include "platform/file_modes.h"

bool ApplyArchivedMode(const char*, const wchar16*, uint32_t, bool) {
    return true;
}

bool ApplyArchivedModeToHandle(intptr_t, uint32_t, bool) {
    return true;
}
