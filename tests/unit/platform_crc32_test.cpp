// CRC-32: every path (byte steps, slice-by-8, the carry-less folding on processors that have it)
// must give the plain bitwise result, whatever the length, alignment or split into calls.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "platform/crc32.h"

namespace {

uint32_t BitwiseCrc(uint32_t crc, const uint8_t* p, size_t size) {
    while (size-- > 0) {
        crc ^= *p++;
        for (int k = 0; k < 8; k++)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> v(size);
    for (uint8_t& b : v) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        b = (uint8_t)seed;
    }
    return v;
}

TEST(Crc32, KnownValues) {
    struct {
        const char* text;
        uint32_t crc;
    } cases[] = {{"", 0},
                 {"a", 0xE8B7BE43u},
                 {"123456789", 0xCBF43926u},
                 {"The quick brown fox jumps over the lazy dog", 0x414FA339u}};
    for (const auto& c : cases)
        EXPECT_EQ(Crc32Of(c.text, strlen(c.text)), c.crc) << c.text;
    // No inversion inside: the raw register of "123456789" from 0 is not the standard value.
    EXPECT_EQ(Crc32Update(0, "123456789", 9), BitwiseCrc(0, (const uint8_t*)"123456789", 9));
}

// Lengths around every threshold of the fast paths, at every alignment, from random registers.
TEST(Crc32, MatchesBitwiseAtAnyLengthAndAlignment) {
    std::vector<uint8_t> data = RandomBytes(70000, 1);
    uint32_t seed = 99;
    std::vector<size_t> lengths = {0, 1, 7, 8, 15, 16, 17, 63, 64, 65, 127, 128, 255, 256, 257,
                                   271, 319, 320, 1023, 1024, 4097, 65536};
    for (int i = 0; i < 200; i++) {
        seed = seed * 1103515245u + 12345u;
        lengths.push_back((seed >> 8) % 5000);
    }
    for (size_t length : lengths)
        for (size_t offset = 0; offset < 16; offset++) {
            uint32_t start = 0xFFFFFFFFu ^ (uint32_t)(length * 2654435761u + offset);
            ASSERT_EQ(Crc32Update(start, data.data() + offset, length),
                      BitwiseCrc(start, data.data() + offset, length))
                << "length " << length << " offset " << offset;
        }
}

// A file checksummed in pieces of any size gives the checksum of the whole.
TEST(Crc32, SplitCallsEqualOneCall) {
    std::vector<uint8_t> data = RandomBytes(1 << 20, 7);
    uint32_t whole = Crc32Update(0xFFFFFFFFu, data.data(), data.size());
    EXPECT_EQ(whole, BitwiseCrc(0xFFFFFFFFu, data.data(), data.size()));
    const size_t pieces[] = {1, 13, 64, 255, 256, 4096, 100003};
    for (size_t piece : pieces) {
        uint32_t crc = 0xFFFFFFFFu;
        for (size_t at = 0; at < data.size(); at += piece)
            crc = Crc32Update(crc, data.data() + at, data.size() - at < piece ? data.size() - at : piece);
        EXPECT_EQ(crc, whole) << "piece " << piece;
    }
    BuildCrc32Table();  // the run rebuilds the table; results must not change
    EXPECT_EQ(Crc32Update(0xFFFFFFFFu, data.data(), data.size()), whole);
}

}  // namespace
