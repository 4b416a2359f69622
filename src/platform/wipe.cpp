// Clearing secrets from memory: stores through a volatile pointer survive optimisation.
#include "platform/wipe.h"

void WipeMemory(void* data, size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size--)
        *p++ = 0;
}
