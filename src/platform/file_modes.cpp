// The mode arithmetic shared by both back ends (the setting itself is in each back end).
#include "platform/file_modes.h"

uint32_t EffectiveMode(uint32_t archivedMode, uint32_t umaskBits, bool keepSpecial, bool isFolder) {
    const uint32_t SPECIAL_BITS = 07000;  // setuid, setgid, sticky
    const uint32_t OWNER_ALL = 0700;
    uint32_t mode = archivedMode & (keepSpecial ? 07777u : 0777u);
    mode &= ~(umaskBits & 0777u);
    if (!keepSpecial)
        mode &= ~SPECIAL_BITS;
    if (isFolder)
        mode |= OWNER_ALL;
    return mode;
}
