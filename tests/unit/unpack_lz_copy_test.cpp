// Match copies: the unmasked fast paths (8- and 16-byte steps, the steps that run past the match
// and put back the bytes after it, runs of one byte) must write exactly what a masked forward
// byte loop writes, and nothing else, at every position including the window's ends.
#include <gtest/gtest.h>

#include <vector>

#include "unpack/lz_match_copy.h"

namespace {

uint32_t Random(uint32_t* state) {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

typedef uint32_t (*CopyFunction)(uint8_t*, uint32_t, uint32_t, uint32_t);

void ExpectSameAsAByteLoop(CopyFunction copy) {
    std::vector<uint8_t> fast(WINDOW_SIZE), slow(WINDOW_SIZE);
    uint32_t seed = 31;
    for (uint8_t& b : fast)
        b = (uint8_t)Random(&seed);
    slow = fast;
    const uint32_t edges[] = {0, 1, 7, 8, 15, 16, 300, WINDOW_SIZE - 300, WINDOW_SIZE - 16,
                              WINDOW_SIZE - 9, WINDOW_SIZE - 8, WINDOW_SIZE - 1};
    for (int round = 0; round < 6000; round++) {
        uint32_t pos = round % 3 == 0 ? edges[Random(&seed) % 12] + Random(&seed) % 4
                                      : Random(&seed) & WINDOW_MASK;
        pos &= WINDOW_MASK;
        uint32_t length = round % 4 == 0 ? 2 + Random(&seed) % 286 : 2 + Random(&seed) % 20;
        uint32_t distance;
        switch (round % 5) {
        case 0:
            distance = Random(&seed) % 20;  // overlapping, including 0 and 1
            break;
        case 1:
            distance = WINDOW_SIZE - Random(&seed) % 20;  // the oldest bytes
            break;
        case 2:
            distance = 14 + Random(&seed) % 6;  // around the 16-byte step
            break;
        default:
            distance = 1 + Random(&seed) % 5000;
            break;
        }
        uint32_t got = copy(fast.data(), pos, length, distance) & WINDOW_MASK;
        uint32_t want = pos;
        for (uint32_t i = 0; i < length; i++) {
            slow[want] = slow[(want - distance) & WINDOW_MASK];
            want = (want + 1) & WINDOW_MASK;
        }
        ASSERT_EQ(got, want);
        // Everything a copy can touch: around the destination and both window ends.
        for (uint32_t d = 0; d < 320; d++) {
            uint32_t at[3] = {(pos + d) & WINDOW_MASK, d, WINDOW_SIZE - 1 - d};
            for (uint32_t a : at)
                ASSERT_EQ(fast[a], slow[a]) << "round " << round << " position " << pos
                                            << " length " << length << " distance " << distance
                                            << " byte " << a;
        }
    }
}

TEST(LzMatchCopy, SameAsAByteLoop) {
    ExpectSameAsAByteLoop(CopyWindowMatch);
}

TEST(LzMatchCopy, QuickCopySameAsAByteLoop) {
    ExpectSameAsAByteLoop(CopyMatchQuick);
}

}  // namespace
