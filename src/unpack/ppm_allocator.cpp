// The PPM heap: unit allocation with size classes, free lists, block splitting and the
// occasional merge of neighbouring free blocks.
#include "unpack/ppm_allocator.h"

#include <stdlib.h>

#include "platform/fault.h"
#include "platform/large_block.h"

// Unit counts of the 38 classes: 1-4 by 1, 6-12 by 2, 15-24 by 3, 28-128 by 4.
const uint8_t PpmAllocator::unitsOfIndex[INDEX_COUNT] = {
    1,  2,  3,  4,  6,  8,  10, 12, 15, 18, 21, 24, 28, 32,  36,  40,  44,  48,  52,
    56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};

// Smallest class holding n units, for n = 1..128 (entry n - 1).
const uint8_t PpmAllocator::indexOfUnits[128] = {
    0,  1,  2,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  8,  9,  9,  9,  10, 10, 10, 11,
    11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15, 16, 16, 16, 16,
    17, 17, 17, 17, 18, 18, 18, 18, 19, 19, 19, 19, 20, 20, 20, 20, 21, 21, 21, 21, 22, 22,
    22, 22, 23, 23, 23, 23, 24, 24, 24, 24, 25, 25, 25, 25, 26, 26, 26, 26, 27, 27, 27, 27,
    28, 28, 28, 28, 29, 29, 29, 29, 30, 30, 30, 30, 31, 31, 31, 31, 32, 32, 32, 32, 33, 33,
    33, 33, 34, 34, 34, 34, 35, 35, 35, 35, 36, 36, 36, 36, 37, 37, 37, 37};

// Free-block header while merging: stamp u16 (0xFFFF = free), unit count u16, next, prev.
static const uint16_t FREE_STAMP = 0xFFFF;
// Offsets within a free block's header: stamp at 0, unit count at 2, next at 4, prev at 8. The
// header ends at byte 12, so even a one-unit block can hold it.
static const uint32_t BLOCK_STAMP = 0;
static const uint32_t BLOCK_UNITS = 2;
static const uint32_t BLOCK_NEXT = 4;
static const uint32_t BLOCK_PREV = 8;
// Position standing for the merge list's anchor; no block ever lies at 0 (the text area does).
static const uint32_t ANCHOR = 0;

PpmAllocator::PpmAllocator() {
    for (int32_t i = 0; i < INDEX_COUNT; i++)
        freeLists[i] = 0;
    nonEmptyLists = 0;
}

PpmAllocator::~PpmAllocator() { FreeBlock(); }

bool PpmAllocator::StartAllocator(uint32_t megabytes) {
    if (megabytes == 0 || megabytes > PPM_MAX_MEGABYTES)
        return false;
    // A megabytes value of at most 256 keeps bytes at or below 2^28, inside uint32_t. Example:
    // megabytes 1 gives bytes 1048576, heapEnd 1048572 (87381 whole units) and size 1048584, with
    // the slack unit at 1048572.
    uint32_t bytes = megabytes << 20;
    StopAllocator();
    // The unit past the last whole unit is slack: the merge reads a stamp there, and it must
    // never look free.
    uint32_t size = bytes / UNIT_SIZE * UNIT_SIZE + UNIT_SIZE;
    // A block already at least size bytes long is kept, old contents and all.
    if (size > blockBytes) {
        // The old contents are not needed.
        FreeBlock();
        heap = static_cast<uint8_t*>(AllocateLargeBlock(size));
        if (heap == nullptr) {
            FaultOutOfMemory();
            return false;
        }
        blockBytes = size;
    }
    // The slack unit's stamp reads 0, so the merge never treats it as a free block to join.
    memset(heap + size - UNIT_SIZE, 0, UNIT_SIZE);
    allocatedBytes = size;
    sizeBytes = bytes;
    heapEnd = bytes / UNIT_SIZE * UNIT_SIZE;
    return true;
}

// Clears every position and free list but keeps heap and blockBytes, so HasHeap turns false while
// the memory stays.
void PpmAllocator::StopAllocator() {
    sizeBytes = 0;
    allocatedBytes = 0;
    heapEnd = textPos = textLimit = unitsStart = lowUnit = highUnit = 0;
    for (int32_t i = 0; i < INDEX_COUNT; i++)
        freeLists[i] = 0;
    nonEmptyLists = 0;
}

// Afterwards heap is null and blockBytes is 0, so the next StartAllocator allocates afresh.
void PpmAllocator::FreeBlock() {
    StopAllocator();
    FreeLargeBlock(heap, blockBytes);
    heap = nullptr;
    blockBytes = 0;
}

void PpmAllocator::ResetAllocator() {
    for (int32_t i = 0; i < INDEX_COUNT; i++)
        freeLists[i] = 0;
    nonEmptyLists = 0;
    textPos = 0;
    // The units area takes seven eighths of sizeBytes in whole units, and the text area takes the
    // rest below it. Example: sizeBytes 1048576 gives size2 917448 and size1 131128, so lowUnit is
    // 131128 and highUnit is 1048576.
    uint32_t size2 = UNIT_SIZE * (sizeBytes / 8 / UNIT_SIZE * 7);
    uint32_t size1 = sizeBytes - size2;
    lowUnit = unitsStart = size1;
    textLimit = size1;
    highUnit = lowUnit + size2;
    // A countdown of 0 makes the first slow allocation merge free blocks.
    glueCountdown = 0;
}

// Tries the class's free list first, then the low end of the gap between lowUnit and highUnit,
// then the slow path. Example: units 5 maps to index 4, a 6-unit (72-byte) block.
uint32_t PpmAllocator::AllocUnits(uint32_t units) {
    int32_t index = indexOfUnits[units - 1];
    if (freeLists[index] != 0)
        return PopFree(index);
    uint32_t bytes = UNIT_SIZE * unitsOfIndex[index];
    if (highUnit - lowUnit >= bytes) {
        uint32_t pos = lowUnit;
        lowUnit += bytes;
        return pos;
    }
    return AllocUnitsSlow(index);
}

uint32_t PpmAllocator::AllocUnitsSlow(int32_t index) {
    // Merging runs only when the countdown is 0. It then restarts at 255, and only the text-area
    // path below counts it down.
    if (glueCountdown == 0) {
        glueCountdown = 255;
        MergeFreeBlocks();
        if (freeLists[index] != 0)
            return PopFree(index);
    }
    // The smallest larger class with a free block; none: cut the block from the text area.
    uint64_t larger = nonEmptyLists & (~0ull << (index + 1));
    if (larger == 0) {
        glueCountdown--;
        uint32_t bytes = UNIT_SIZE * unitsOfIndex[index];
        // The strict comparison always leaves some room between textPos and textLimit. Units taken
        // from here lower unitsStart together with textLimit.
        if (textLimit - textPos > bytes) {
            textLimit -= bytes;
            unitsStart -= bytes;
            return unitsStart;
        }
        return 0;
    }
    // The lowest set bit of larger is the smallest class above index that has a free block.
    int32_t i = __builtin_ctzll(larger);
    uint32_t pos = PopFree(i);
    SplitBlock(pos, i, index);
    return pos;
}

// Keeps the first unitsOfIndex[newIndex] units at pos and frees the rest. When the rest is not a
// class size, it is freed as the next smaller class plus a remainder of at most 3 units. Example:
// old 128, new 15: diff 113 is freed as 112 units and 1 unit.
void PpmAllocator::SplitBlock(uint32_t pos, int32_t oldIndex, int32_t newIndex) {
    uint32_t diff = unitsOfIndex[oldIndex] - unitsOfIndex[newIndex];
    uint32_t rest = pos + UNIT_SIZE * unitsOfIndex[newIndex];
    int32_t k = indexOfUnits[diff - 1];
    if (unitsOfIndex[k] != diff) {
        k--;
        PushFree(rest, k);
        rest += UNIT_SIZE * unitsOfIndex[k];
        diff -= unitsOfIndex[k];
    }
    PushFree(rest, indexOfUnits[diff - 1]);
}

uint32_t PpmAllocator::ExpandUnits(uint32_t pos, uint32_t oldUnits) {
    int32_t i0 = indexOfUnits[oldUnits - 1];
    // If oldUnits + 1 falls in the same class, the block already has room. oldUnits must be at
    // most 127.
    if (i0 == indexOfUnits[oldUnits])
        return pos;
    uint32_t fresh = AllocUnits(oldUnits + 1);
    // On failure the old block stays where it is and 0 is returned.
    if (fresh != 0) {
        memcpy(heap + fresh, heap + pos, UNIT_SIZE * oldUnits);
        PushFree(pos, i0);
    }
    return fresh;
}

uint32_t PpmAllocator::ShrinkUnits(uint32_t pos, uint32_t oldUnits, uint32_t newUnits) {
    int32_t i0 = indexOfUnits[oldUnits - 1];
    int32_t i1 = indexOfUnits[newUnits - 1];
    if (i0 == i1)
        return pos;
    // If the smaller class has a free block, the data moves there and the whole old block is
    // freed. Otherwise the tail is split off in place.
    if (freeLists[i1] != 0) {
        uint32_t fresh = PopFree(i1);
        memcpy(heap + fresh, heap + pos, UNIT_SIZE * newUnits);
        PushFree(pos, i0);
        return fresh;
    }
    SplitBlock(pos, i0, i1);
    return pos;
}

// ---- merging: every free block goes into one doubly linked list (anchored outside the
// heap), runs of adjacent free blocks are joined, and the results are cut back into classes.

void PpmAllocator::MergeFreeBlocks() {
    // Position 0 stands for the anchor, whose links live in these locals rather than in the heap.
    uint32_t anchorNext = ANCHOR, anchorPrev = ANCHOR;
    auto next = [&](uint32_t p) { return p == ANCHOR ? anchorNext : Get32(p + BLOCK_NEXT); };
    auto setNext = [&](uint32_t p, uint32_t v) {
        if (p == ANCHOR)
            anchorNext = v;
        else
            Set32(p + BLOCK_NEXT, v);
    };
    auto setPrev = [&](uint32_t p, uint32_t v) {
        if (p == ANCHOR)
            anchorPrev = v;
        else
            Set32(p + BLOCK_PREV, v);
    };
    auto unlink = [&](uint32_t p) {
        uint32_t n = Get32(p + BLOCK_NEXT), pr = Get32(p + BLOCK_PREV);
        setNext(pr, n);
        setPrev(n, pr);
    };

    // The gap above lowUnit holds stale bytes. Zeroing its first byte stops a free block that ends
    // there from reading a free stamp after it.
    if (lowUnit != highUnit)
        heap[lowUnit] = 0;
    // Every free list is drained into the merge list, newest at the front, and each block is
    // stamped with its class's unit count. nonEmptyLists ends at 0.
    for (int32_t i = 0; i < INDEX_COUNT; i++) {
        while (freeLists[i] != 0) {
            uint32_t p = PopFree(i);
            uint32_t first = anchorNext;
            Set32(p + BLOCK_NEXT, first);
            Set32(p + BLOCK_PREV, ANCHOR);
            setPrev(first, p);
            anchorNext = p;
            Set16(p + BLOCK_STAMP, FREE_STAMP);
            Set16(p + BLOCK_UNITS, unitsOfIndex[i]);
        }
    }
    (void)anchorPrev;
    // Each listed block absorbs the free blocks directly after it, as long as the neighbour's
    // stamp lies below allocatedBytes and the sum fits the 16-bit count. Example: 4 units at p and
    // 2 free units at p + 48 become one 6-unit block.
    for (uint32_t p = anchorNext; p != ANCHOR; p = next(p)) {
        for (;;) {
            uint32_t units = Get16(p + BLOCK_UNITS);
            uint32_t following = p + UNIT_SIZE * units;
            if (following + 2 > allocatedBytes || Get16(following + BLOCK_STAMP) != FREE_STAMP)
                break;
            uint32_t sum = units + Get16(following + BLOCK_UNITS);
            if (sum >= 0x10000)
                break;
            unlink(following);
            Set16(p + BLOCK_UNITS, (uint16_t)sum);
        }
    }
    // Each merged block is cut back into classes: 128-unit pieces while more than 128 units
    // remain, then one class, or the next smaller class with the remainder at its end. Example: 5
    // units become 4 at p and 1 at p + 48.
    while (anchorNext != ANCHOR) {
        uint32_t p = anchorNext;
        unlink(p);
        uint32_t n = Get16(p + BLOCK_UNITS);
        for (; n > 128; n -= 128, p += 128 * UNIT_SIZE)
            PushFree(p, INDEX_COUNT - 1);
        int32_t k = indexOfUnits[n - 1];
        if (unitsOfIndex[k] != n) {
            k--;
            uint32_t r = n - unitsOfIndex[k];
            // A remainder r of 1 to 3 units belongs in class r - 1, since classes 0 to 3 hold 1 to
            // 4 units.
            PushFree(p + UNIT_SIZE * (n - r), (int32_t)r - 1);
        }
        PushFree(p, k);
    }
}
