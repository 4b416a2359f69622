// The PPM heap: class tables, area layout, splitting, merging, exhaustion and reuse order,
// which decide when the model restarts and so must match the packer's model exactly.
#include <gtest/gtest.h>

#include "unpack/ppm_allocator.h"

namespace {

int32_t FreeListLength(const PpmAllocator& a, int32_t index) {
    int32_t n = 0;
    for (uint32_t p = a.freeLists[index]; p != 0; p = a.Get32(p))
        n++;
    return n;
}

TEST(PpmAllocator, ClassTablesAgree) {
    EXPECT_EQ(PpmAllocator::unitsOfIndex[INDEX_COUNT - 1], 128);
    EXPECT_EQ(PpmAllocator::indexOfUnits[5 - 1], 4);     // 5 units: the 6-unit class
    EXPECT_EQ(PpmAllocator::indexOfUnits[127 - 1], 37);  // 127 units: the 128-unit class
    for (uint32_t n = 1; n <= 128; n++) {
        int32_t k = PpmAllocator::indexOfUnits[n - 1];
        EXPECT_GE(PpmAllocator::unitsOfIndex[k], n);
        if (k > 0) {
            EXPECT_LT(PpmAllocator::unitsOfIndex[k - 1], n);
        }
    }
}

TEST(PpmAllocator, LayoutOfOneMegabyte) {
    PpmAllocator a;
    ASSERT_TRUE(a.StartAllocator(1));
    a.ResetAllocator();
    EXPECT_EQ(a.textPos, 0u);
    EXPECT_EQ(a.textLimit, 131128u);
    EXPECT_EQ(a.unitsStart, 131128u);
    EXPECT_EQ(a.highUnit - a.lowUnit, 917448u);
    EXPECT_EQ(a.highUnit, 1u << 20);
    EXPECT_EQ(a.heapEnd, (1u << 20) / 12 * 12);
    // Contexts come from the top, state arrays from the bottom of the gap.
    EXPECT_EQ(a.AllocContext(), (1u << 20) - 12);
    EXPECT_EQ(a.AllocUnits(5), 131128u);
    EXPECT_EQ(a.lowUnit, 131128u + 6 * 12);
}

// The block is kept for any heap that fits in it, also after a stop; the slack unit after
// the smaller heap is cleared so that the merge never sees a stale free stamp there.
TEST(PpmAllocator, BlockIsReused) {
    PpmAllocator a;
    ASSERT_TRUE(a.StartAllocator(2));
    uint8_t* heap = a.heap;
    memset(heap, 0xFF, a.heapEnd + UNIT_SIZE);
    ASSERT_TRUE(a.StartAllocator(2));
    EXPECT_EQ(a.heap, heap);
    ASSERT_TRUE(a.StartAllocator(1));
    EXPECT_EQ(a.heap, heap);
    EXPECT_EQ(a.sizeBytes, 1u << 20);
    EXPECT_EQ(a.Get16(a.heapEnd), 0);
    a.StopAllocator();
    EXPECT_FALSE(a.HasHeap());
    ASSERT_TRUE(a.StartAllocator(1));
    EXPECT_EQ(a.heap, heap);
    ASSERT_TRUE(a.StartAllocator(3));
    EXPECT_EQ(a.sizeBytes, 3u << 20);
    a.FreeBlock();
    EXPECT_FALSE(a.HasHeap());
    EXPECT_EQ(a.heap, nullptr);
}

TEST(PpmAllocator, SplitGivesTenThenOne) {
    PpmAllocator a;
    ASSERT_TRUE(a.StartAllocator(1));
    a.ResetAllocator();
    uint32_t big = a.AllocUnits(12);
    a.PushFree(big, PpmAllocator::indexOfUnits[12 - 1]);
    // Use up the gap so that the next request takes the slow path.
    a.lowUnit = a.highUnit;
    a.glueCountdown = 1;  // no merge now
    uint32_t one = a.AllocUnits(1);
    EXPECT_EQ(one, big);
    EXPECT_EQ(a.freeLists[6], big + 12);        // 10 units
    EXPECT_EQ(a.freeLists[0], big + 11 * 12);   // then 1 unit
    EXPECT_EQ(FreeListLength(a, 6), 1);
    EXPECT_EQ(FreeListLength(a, 0), 1);
}

TEST(PpmAllocator, MergeJoinsNeighboursAndCutsAt128) {
    PpmAllocator a;
    ASSERT_TRUE(a.StartAllocator(1));
    a.ResetAllocator();
    // Four adjacent 64-unit blocks, an allocated unit, and a separate 2-unit block.
    uint32_t run[4];
    for (int i = 0; i < 4; i++)
        run[i] = a.AllocUnits(64);
    uint32_t fence = a.AllocUnits(1);
    uint32_t single = a.AllocUnits(2);
    a.heap[fence] = 0;
    for (int i = 0; i < 4; i++)
        a.PushFree(run[i], PpmAllocator::indexOfUnits[64 - 1]);
    a.PushFree(single, 1);
    a.lowUnit = a.highUnit;  // no gap left: the slow path merges first
    uint32_t got = a.AllocUnits(128);
    // The 256-unit run came back as two 128-unit blocks; the later one is taken first.
    EXPECT_EQ(got, run[2]);
    EXPECT_EQ(a.freeLists[37], run[0]);
    EXPECT_EQ(FreeListLength(a, 37), 1);
    EXPECT_EQ(FreeListLength(a, PpmAllocator::indexOfUnits[64 - 1]), 0);
    EXPECT_EQ(a.freeLists[1], single);
    EXPECT_EQ(a.glueCountdown, 255);
}

TEST(PpmAllocator, MergedOddRunSplitsIntoExactClasses) {
    PpmAllocator a;
    ASSERT_TRUE(a.StartAllocator(1));
    a.ResetAllocator();
    // 4 + 1 = 5 units: no class holds exactly 5, so it becomes 4 units and 1 unit.
    uint32_t b1 = a.AllocUnits(4);
    uint32_t b2 = a.AllocUnits(1);
    a.PushFree(b1, 3);
    a.PushFree(b2, 0);
    a.lowUnit = a.highUnit;
    a.glueCountdown = 0;
    uint32_t got = a.AllocUnits(4);
    EXPECT_EQ(got, b1);
    EXPECT_EQ(a.freeLists[0], b1 + 4 * 12);
}

TEST(PpmAllocator, ExhaustionTakesTextAreaThenFails) {
    PpmAllocator a;
    ASSERT_TRUE(a.StartAllocator(1));
    a.ResetAllocator();
    uint32_t count = 0;
    while (a.AllocContext() != 0)
        count++;
    // Every unit of the gap, then units cut from the top of the text area.
    EXPECT_GT(count, 917448u / 12);
    EXPECT_LT(a.textLimit, 131128u);
    EXPECT_LE(a.textLimit - a.textPos, 12u);
    EXPECT_EQ(a.unitsStart, a.textLimit);
    EXPECT_EQ(a.AllocUnits(1), 0u);
    // A reset lays everything out afresh.
    a.ResetAllocator();
    EXPECT_EQ(a.textLimit, 131128u);
    EXPECT_NE(a.AllocUnits(128), 0u);
}

TEST(PpmAllocator, ExpandAndShrinkKeepContents) {
    PpmAllocator a;
    ASSERT_TRUE(a.StartAllocator(1));
    a.ResetAllocator();
    uint32_t p = a.AllocUnits(4);
    for (uint32_t i = 0; i < 48; i++)
        a.heap[p + i] = (uint8_t)(i + 1);
    // 4 -> 5 units changes class (4 to 6 units): a new block with the old bytes.
    uint32_t q = a.ExpandUnits(p, 4);
    ASSERT_NE(q, 0u);
    EXPECT_NE(q, p);
    EXPECT_EQ(a.freeLists[3], p);
    for (uint32_t i = 0; i < 48; i++)
        ASSERT_EQ(a.heap[q + i], i + 1);
    // 5 -> 6 stays in the 6-unit class.
    EXPECT_EQ(a.ExpandUnits(q, 5), q);
    // 6 -> 2 with the 2-unit list empty: split in place, 4 units freed behind.
    uint32_t r = a.ShrinkUnits(q, 6, 2);
    EXPECT_EQ(r, q);
    EXPECT_EQ(a.freeLists[3], q + 24);
    // 2 -> 1 with a free 1-unit block: moves into it and frees the old block.
    uint32_t spare = a.AllocUnits(1);
    a.PushFree(spare, 0);
    uint32_t s = a.ShrinkUnits(r, 2, 1);
    EXPECT_EQ(s, spare);
    EXPECT_EQ(a.freeLists[1], r);
    for (uint32_t i = 0; i < 12; i++)
        ASSERT_EQ(a.heap[s + i], i + 1);
}

}  // namespace
