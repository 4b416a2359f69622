// Win32 back end of the secure random source: RtlGenRandom of advapi32, which every Windows
// we run on has (BCryptGenRandom would need a library the module does not link otherwise).
#include <windows.h>

#include "platform/secure_random.h"
#include "platform/wipe.h"

extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

bool SecureRandomBytes(void* buffer, size_t size) {
    unsigned char* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        ULONG chunk = size > 0x10000000u ? 0x10000000u : (ULONG)size;
        if (!SystemFunction036(out, chunk)) {
            WipeMemory(buffer, (size_t)(out - static_cast<unsigned char*>(buffer)) + size);
            return false;
        }
        out += chunk;
        size -= chunk;
    }
    return true;
}
