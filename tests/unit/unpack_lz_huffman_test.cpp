// Decode tables: the one-lookup path for short codes must give the same symbol and length as
// the plain ordered search over the limits for every 16-bit input, whatever the length set
// (complete, incomplete, over-full, empty). Also the bit reader's peek and skip.
#include <gtest/gtest.h>

#include <vector>

#include "unpack/huffman.h"

namespace {

// The ordered search, written out plainly from the table's limits.
uint32_t ReferenceDecode(const HuffmanTable& t, uint32_t bits) {
    uint32_t code = bits & 0xFFFE;
    uint32_t L = 1;
    while (L <= 14 && code >= t.limit[L])
        L++;
    if (L > 14)
        L = 15;
    uint32_t index = t.firstIndex[L] + ((code - t.limit[L - 1]) >> (16 - L));
    if (index >= t.symbolCount)
        index = 0;
    return t.symbols[index] << 4 | L;
}

uint32_t Random(uint32_t* state) {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

void ExpectSameAsReference(const std::vector<uint8_t>& lengths) {
    HuffmanTable t;
    BuildHuffmanTable(lengths.data(), (uint32_t)lengths.size(), &t);
    for (uint32_t bits = 0; bits < 0x10000; bits++) {
        uint32_t want = ReferenceDecode(t, bits);
        uint32_t got = LookupSymbol(t, bits);
        if (got != want) {
            ADD_FAILURE() << "input " << bits << ": symbol " << (got >> 4) << " length "
                          << (got & 15) << " instead of " << (want >> 4) << " / " << (want & 15);
            return;
        }
    }
}

TEST(HuffmanTable, QuickLookupAgreesWithTheSearch) {
    uint32_t seed = 2024;
    for (uint32_t count : {299u, 60u, 20u, 17u, 28u}) {
        for (int round = 0; round < 40; round++) {
            SCOPED_TRACE(testing::Message() << count << " symbols, round " << round);
            std::vector<uint8_t> lengths(count, 0);
            int kind = round % 4;
            if (kind == 0) {
                // Complete: split codes until every symbol has one.
                std::vector<uint8_t> leaves(1, 0);
                while (leaves.size() < count) {
                    size_t i = Random(&seed) % leaves.size();
                    if (leaves[i] >= 15)
                        continue;
                    leaves[i]++;
                    leaves.push_back(leaves[i]);
                }
                for (uint32_t s = 0; s < count; s++)
                    lengths[s] = leaves[s];
            } else if (kind == 1) {
                // Incomplete: some symbols unused, the rest long or short at random.
                for (uint32_t s = 0; s < count; s++)
                    lengths[s] = Random(&seed) % 3 == 0 ? 0 : (uint8_t)(1 + Random(&seed) % 15);
            } else if (kind == 2) {
                // Over-full: many short codes.
                for (uint32_t s = 0; s < count; s++)
                    lengths[s] = (uint8_t)(1 + Random(&seed) % 4);
            } else {
                // Arbitrary values, including ones above 15 (taken modulo 16).
                for (uint32_t s = 0; s < count; s++)
                    lengths[s] = (uint8_t)Random(&seed);
            }
            ExpectSameAsReference(lengths);
        }
    }
}

TEST(HuffmanTable, EmptyTableDecodesSymbolZero) {
    std::vector<uint8_t> lengths(299, 0);
    HuffmanTable t;
    BuildHuffmanTable(lengths.data(), 299, &t);
    for (uint32_t bits : {0u, 0x1234u, 0xFFFFu})
        EXPECT_EQ(LookupSymbol(t, bits), 15u) << bits;  // symbol 0, 15 bits
    ExpectSameAsReference(lengths);
}

TEST(HuffmanTable, CanonicalOrder) {
    // Lengths 2, 1, 3, 3: codes 10, 0, 110, 111.
    uint8_t lengths[4] = {2, 1, 3, 3};
    HuffmanTable t;
    BuildHuffmanTable(lengths, 4, &t);
    EXPECT_EQ(LookupSymbol(t, 0x0000), 1u << 4 | 1);
    EXPECT_EQ(LookupSymbol(t, 0x8000), 0u << 4 | 2);
    EXPECT_EQ(LookupSymbol(t, 0xC000), 2u << 4 | 3);
    EXPECT_EQ(LookupSymbol(t, 0xE000), 3u << 4 | 3);
}

TEST(BitReader, PeekSkipAndGet) {
    BitReader r;
    const uint8_t data[] = {0xA5, 0x3C, 0xF0, 0x0F};
    r.Load(data, sizeof(data));
    EXPECT_EQ(r.PeekBits(), 0xA53Cu);
    r.SkipBits(3);
    EXPECT_EQ(r.PeekBits(), 0x29E7u);  // 0xA53CF0 >> 5
    EXPECT_EQ(r.GetBits(5), 0x05u);
    EXPECT_EQ(r.BytePosition(), 1);
    EXPECT_EQ(r.GetBits(16), 0x3CF0u);
    EXPECT_EQ(r.GetBits(12), 0x0F0u);  // then zeros after the loaded bytes
}

}  // namespace
