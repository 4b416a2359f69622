// The PPM model's heap: a text area at the bottom, contexts cut from the top, state arrays
// from the middle, all in 12-byte units with 38 size classes and free lists. When it is full
// the model restarts, so every request must succeed or fail at the same points as the
// packer's model did: the layout and reuse order below are part of the format.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

const uint32_t UNIT_SIZE = 12;
const int32_t INDEX_COUNT = 38;
const uint32_t PPM_MAX_MEGABYTES = 256;

class PpmAllocator {
public:
    PpmAllocator();
    ~PpmAllocator();
    PpmAllocator(const PpmAllocator&) = delete;
    PpmAllocator& operator=(const PpmAllocator&) = delete;

    // A heap of megabytes MiB. The memory block is kept across heaps and runs: one at least as
    // large is reused as it is (nothing is cleared), only a larger need replaces it. False for
    // a size outside 1..256 (nothing reported).
    // Out of memory goes through FaultOutOfMemory (which ends the run).
    bool StartAllocator(uint32_t megabytes);
    // No heap any more; the block stays for the next StartAllocator.
    void StopAllocator();
    // Gives the block back to the system.
    void FreeBlock();
    // Lays the areas out afresh; every block is forgotten.
    void ResetAllocator();
    bool HasHeap() const { return sizeBytes != 0; }

    // Each returns a heap position, or 0 when the heap is exhausted.
    uint32_t AllocContext() {
        if (highUnit != lowUnit) {
            highUnit -= UNIT_SIZE;
            return highUnit;
        }
        if (freeLists[0] != 0)
            return PopFree(0);
        return AllocUnitsSlow(0);
    }
    uint32_t AllocUnits(uint32_t units);  // 1..128
    uint32_t ExpandUnits(uint32_t pos, uint32_t oldUnits);
    uint32_t ShrinkUnits(uint32_t pos, uint32_t oldUnits, uint32_t newUnits);
    void PushFree(uint32_t pos, int32_t index) {
        Set32(pos, freeLists[index]);
        freeLists[index] = pos;
        MarkList(index);
    }
    uint32_t PopFree(int32_t index) {
        uint32_t pos = freeLists[index];
        freeLists[index] = Get32(pos);
        MarkList(index);
        return pos;
    }

    // ---- heap access by position (unaligned, little-endian as the host lays it out)
    uint8_t* At(uint32_t pos) const { return heap + pos; }
    uint16_t Get16(uint32_t pos) const {
        uint16_t v;
        memcpy(&v, heap + pos, 2);
        return v;
    }
    uint32_t Get32(uint32_t pos) const {
        uint32_t v;
        memcpy(&v, heap + pos, 4);
        return v;
    }
    void Set16(uint32_t pos, uint16_t v) { memcpy(heap + pos, &v, 2); }
    void Set32(uint32_t pos, uint32_t v) { memcpy(heap + pos, &v, 4); }

    uint8_t* heap = nullptr;   // heapStart; positions are offsets from here
    uint32_t sizeBytes = 0;    // 0: no heap
    uint32_t heapEnd = 0;      // (sizeBytes / 12) * 12: upper bound of context positions
    uint32_t textPos = 0;
    uint32_t textLimit = 0;
    uint32_t unitsStart = 0;
    uint32_t lowUnit = 0;
    uint32_t highUnit = 0;
    uint32_t freeLists[INDEX_COUNT];
    uint64_t nonEmptyLists = 0;  // bit i: freeLists[i] != 0 (finds the next larger class fast)
    uint8_t glueCountdown = 0;

    static const uint8_t unitsOfIndex[INDEX_COUNT];
    static const uint8_t indexOfUnits[128];

private:
    void MarkList(int32_t index) {
        uint64_t bit = 1ull << index;
        nonEmptyLists = freeLists[index] != 0 ? nonEmptyLists | bit : nonEmptyLists & ~bit;
    }
    uint32_t AllocUnitsSlow(int32_t index);
    void SplitBlock(uint32_t pos, int32_t oldIndex, int32_t newIndex);
    void MergeFreeBlocks();
    uint32_t allocatedBytes = 0;  // the heap and its slack unit: the merge reads below this
    uint32_t blockBytes = 0;      // size of the block under heap
};
