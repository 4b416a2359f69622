// Win32 back end of large blocks: the C heap (large pages there need a privilege that
// installers do not have).
#include <stdlib.h>

#include "platform/large_block.h"

void* AllocateLargeBlock(size_t size) {
    return calloc(size, 1);
}

void FreeLargeBlock(void* block, size_t size) {
    (void)size;
    free(block);
}
