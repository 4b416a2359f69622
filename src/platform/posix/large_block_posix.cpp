// POSIX back end of large blocks: anonymous mappings (zero pages, taken on first touch) that
// Linux is asked to back with transparent huge pages, which it otherwise gives only to
// programs that ask. Sanitizer builds keep the C heap, whose guard zones catch stray accesses.
#include <stdlib.h>
#include <sys/mman.h>

#include "platform/large_block.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZEP_LARGE_BLOCKS_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEP_LARGE_BLOCKS_ON_HEAP 1
#endif
#endif

#if !defined(ZEP_LARGE_BLOCKS_ON_HEAP)
static const size_t LARGE_PAGE = (size_t)2 << 20;
#endif

void* AllocateLargeBlock(size_t size) {
#if defined(ZEP_LARGE_BLOCKS_ON_HEAP)
    return calloc(size, 1);
#else
    if (size < LARGE_PAGE)
        return calloc(size, 1);
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
#if defined(MADV_HUGEPAGE)
    madvise(block, size, MADV_HUGEPAGE);  // only advice: the block works without it
#endif
    return block;
#endif
}

void FreeLargeBlock(void* block, size_t size) {
    if (block == nullptr)
        return;
#if defined(ZEP_LARGE_BLOCKS_ON_HEAP)
    (void)size;
    free(block);
#else
    if (size < LARGE_PAGE)
        free(block);
    else
        munmap(block, size);
#endif
}
