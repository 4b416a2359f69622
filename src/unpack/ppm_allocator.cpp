// The PPM heap: unit allocation with size classes, free lists, block splitting and the
// occasional merge of neighbouring free blocks.
#include "unpack/ppm_allocator.h"

#include <stdlib.h>

#include "sfx/error_reporter.h"

// Unit counts of the 38 classes: 1-4 by 1, 6-12 by 2, 15-24 by 3, 28-128 by 4.
const uint8_t PpmAllocator::unitsOfIndex[INDEX_COUNT] = {
    1,  2,  3,  4,  6,  8,  10, 12, 15, 18, 21, 24, 28, 32,  36,  40,  44,  48,  52,
    56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};

// Smallest class holding n units, for n = 1..128 (entry n - 1).
static struct IndexOfUnitsTable {
    uint8_t v[128];
    IndexOfUnitsTable() {
        int32_t k = 0;
        for (int32_t n = 1; n <= 128; n++) {
            if (PpmAllocator::unitsOfIndex[k] < n)
                k++;
            v[n - 1] = (uint8_t)k;
        }
    }
} indexOfUnitsTable;

// Filled from the table above at start-up (the class boundaries are fixed).
const uint8_t PpmAllocator::indexOfUnits[128] = {
    0,  1,  2,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  8,  9,  9,  9,  10, 10, 10, 11,
    11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15, 16, 16, 16, 16,
    17, 17, 17, 17, 18, 18, 18, 18, 19, 19, 19, 19, 20, 20, 20, 20, 21, 21, 21, 21, 22, 22,
    22, 22, 23, 23, 23, 23, 24, 24, 24, 24, 25, 25, 25, 25, 26, 26, 26, 26, 27, 27, 27, 27,
    28, 28, 28, 28, 29, 29, 29, 29, 30, 30, 30, 30, 31, 31, 31, 31, 32, 32, 32, 32, 33, 33,
    33, 33, 34, 34, 34, 34, 35, 35, 35, 35, 36, 36, 36, 36, 37, 37, 37, 37};
