// The LZ encoder's coding layer against the decoder's: length-limited Huffman lengths (valid,
// optimal, within the limit), canonical codes written by the bit writer and read back by the
// decoder's tables, and code-length headers in both forms read by the decoder's table reader.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "pack/bit_writer.h"
#include "pack/huffman_builder.h"
#include "pack/lz_encoder_tables.h"
#include "unpack/huffman.h"
#include "unpack/lz_decoder.h"

namespace {

uint32_t Random(uint32_t* s) {
    *s ^= *s << 13;
    *s ^= *s >> 17;
    *s ^= *s << 5;
    return *s;
}

class VectorSink : public PackedSink {
public:
    bool WritePacked(const uint8_t* data, size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    std::vector<uint8_t> bytes;
};

uint64_t Cost(const std::vector<uint32_t>& freq, const uint8_t* lengths) {
    uint64_t c = 0;
    for (size_t i = 0; i < freq.size(); i++)
        c += (uint64_t)freq[i] * lengths[i];
    return c;
}

// Kraft sum scaled by 2^15; exactly 2^15 for a complete code.
uint32_t KraftSum(const uint8_t* lengths, int count) {
    uint32_t sum = 0;
    for (int i = 0; i < count; i++)
        if (lengths[i] != 0)
            sum += 1u << (15 - lengths[i]);
    return sum;
}

// The cheapest complete code with lengths up to maxBits, by trying every assignment (tiny n).
uint64_t BruteForceCost(const std::vector<uint32_t>& freq, int maxBits) {
    int n = (int)freq.size();
    std::vector<int> len(n, 1);
    uint64_t best = ~(uint64_t)0;
    for (;;) {
        uint32_t kraft = 0;
        uint64_t cost = 0;
        for (int i = 0; i < n; i++) {
            kraft += 1u << (maxBits - len[i]);
            cost += (uint64_t)freq[i] * len[i];
        }
        if (kraft <= (1u << maxBits) && cost < best)
            best = cost;
        int i = 0;
        while (i < n && len[i] == maxBits)
            len[i++] = 1;
        if (i == n)
            return best;
        len[i]++;
    }
}

std::vector<uint32_t> RandomFreqs(int count, uint32_t* seed) {
    std::vector<uint32_t> f(count);
    uint32_t sparsity = Random(seed) % 4;
    for (int i = 0; i < count; i++)
        f[i] = Random(seed) % 4 < sparsity ? 0 : Random(seed) % (1u << (Random(seed) % 16));
    return f;
}

TEST(HuffmanBuilder, LengthsAreCompleteWithinTheLimitAndOptimal) {
    // Fixed shapes: nothing used, one symbol, two, a flat alphabet, and a Fibonacci-like one
    // whose unlimited code would be 30 deep.
    std::vector<std::vector<uint32_t>> cases = {{0, 0, 0}, {0, 7, 0}, {5, 0, 1},
                                                std::vector<uint32_t>(256, 3)};
    std::vector<uint32_t> fib = {1, 1};
    while (fib.size() < 30)
        fib.push_back(fib[fib.size() - 1] + fib[fib.size() - 2]);
    cases.push_back(fib);
    uint32_t seed = 77;
    for (int i = 0; i < 300; i++)
        cases.push_back(RandomFreqs(i % 3 == 0 ? 20 : 299, &seed));
    for (const std::vector<uint32_t>& freq : cases) {
        uint8_t lengths[MAX_HUFFMAN_SYMBOLS];
        BuildCodeLengths(freq.data(), (int)freq.size(), MAX_CODE_LENGTH, lengths);
        int used = 0;
        for (size_t i = 0; i < freq.size(); i++) {
            EXPECT_EQ(lengths[i] == 0, freq[i] == 0);
            EXPECT_LE(lengths[i], MAX_CODE_LENGTH);
            used += freq[i] != 0;
        }
        // Complete for two or more symbols; a lone symbol takes one of the two 1-bit codes.
        uint32_t kraft = used >= 2 ? 1u << 15 : used == 1 ? 1u << 14 : 0;
        EXPECT_EQ(KraftSum(lengths, (int)freq.size()), kraft);
    }
    // A flat alphabet of 256 needs exactly 8 bits each.
    uint8_t flat[256];
    BuildCodeLengths(cases[3].data(), 256, MAX_CODE_LENGTH, flat);
    EXPECT_EQ(std::count(flat, flat + 256, 8), 256);

    // Optimal under tight limits, against trying every code.
    for (int trial = 0; trial < 60; trial++) {
        int n = 2 + trial % 6;
        int maxBits = 3 + trial % 2;
        if (n > (1 << maxBits))
            continue;
        std::vector<uint32_t> freq(n);
        for (int i = 0; i < n; i++)
            freq[i] = 1 + Random(&seed) % (trial % 3 == 0 ? 1000 : 20);
        uint8_t lengths[8];
        BuildCodeLengths(freq.data(), n, maxBits, lengths);
        EXPECT_EQ(Cost(freq, lengths), BruteForceCost(freq, maxBits)) << "trial " << trial;
    }
}

// The LZ encoder keeps the tables in force without building new ones when even this bound says
// they cannot win, so it must never exceed what a real code costs, and should be the optimum.
TEST(HuffmanBuilder, LeastCodedBitsIsTheOptimumAndBoundsEveryCode) {
    const uint32_t none[2] = {0, 0};
    const uint32_t lone[3] = {0, 9, 0};
    EXPECT_EQ(LeastCodedBits(none, 2), 0u);
    EXPECT_EQ(LeastCodedBits(lone, 3), 9u);  // a lone symbol still needs a bit
    uint32_t seed = 31;
    for (int trial = 0; trial < 40; trial++) {
        int n = 2 + trial % 6;
        std::vector<uint32_t> freq(n);
        for (int i = 0; i < n; i++)
            freq[i] = 1 + Random(&seed) % (trial % 2 ? 1000 : 5);
        EXPECT_EQ(LeastCodedBits(freq.data(), n), BruteForceCost(freq, n - 1)) << "trial " << trial;
    }
    // The encoder's case: a small block's counts under lengths built from those counts mixed
    // with the group's, and under the limited code of its own counts.
    for (int trial = 0; trial < 200; trial++) {
        int count = trial % 4 == 0 ? 17 : 299;
        std::vector<uint32_t> freq = RandomFreqs(count, &seed);
        std::vector<uint32_t> group = RandomFreqs(count, &seed);
        std::vector<uint32_t> mixed(count);
        for (int i = 0; i < count; i++)
            mixed[i] = freq[i] + group[i] + 1;
        uint8_t own[MAX_HUFFMAN_SYMBOLS];
        uint8_t fromMixed[MAX_HUFFMAN_SYMBOLS];
        BuildCodeLengths(freq.data(), count, MAX_CODE_LENGTH, own);
        BuildCodeLengths(mixed.data(), count, MAX_CODE_LENGTH, fromMixed);
        uint64_t least = LeastCodedBits(freq.data(), count);
        EXPECT_LE(least, Cost(freq, own)) << "trial " << trial;
        EXPECT_LE(least, Cost(freq, fromMixed)) << "trial " << trial;
    }
}

// Symbols written with the canonical codes come back through the decoder's tables, including
// codes of the full 15 bits.
TEST(HuffmanBuilder, CanonicalCodesDecodeWithTheDecoderTables) {
    uint32_t seed = 5;
    std::vector<uint32_t> fib = {1, 1};
    while (fib.size() < 40)
        fib.push_back(fib.back() + fib[fib.size() - 2] / 2 + 1);
    std::vector<std::vector<uint32_t>> sets = {fib, RandomFreqs(299, &seed), RandomFreqs(60, &seed),
                                               RandomFreqs(17, &seed), {0, 0, 9, 0}};
    for (const std::vector<uint32_t>& freq : sets) {
        int count = (int)freq.size();
        uint8_t lengths[MAX_HUFFMAN_SYMBOLS];
        uint16_t codes[MAX_HUFFMAN_SYMBOLS];
        BuildCodeLengths(freq.data(), count, MAX_CODE_LENGTH, lengths);
        BuildCanonicalCodes(lengths, count, codes);
        std::vector<uint32_t> used;
        for (int i = 0; i < count; i++)
            if (lengths[i] != 0)
                used.push_back((uint32_t)i);
        ASSERT_FALSE(used.empty());
        if (freq == fib) {
            EXPECT_EQ(*std::max_element(lengths, lengths + count), 15);
        }

        BitWriter writer;
        ASSERT_TRUE(writer.Init());
        std::vector<uint32_t> sent;
        for (int i = 0; i < 8000; i++) {
            uint32_t s = used[Random(&seed) % used.size()];
            sent.push_back(s);
            writer.PutBits(codes[s], lengths[s]);
            if (i % 5 == 0)
                writer.PutBits(Random(&seed) & 0x1FFF, 13);  // extra bits in between
        }
        writer.AlignToByte();
        VectorSink sink;
        ASSERT_TRUE(writer.Drain(&sink));
        ASSERT_LE(sink.bytes.size(), (size_t)INPUT_BUFFER_SIZE);

        HuffmanTable table;
        BuildHuffmanTable(lengths, (uint32_t)count, &table);
        BitReader reader;
        reader.Load(sink.bytes.data(), sink.bytes.size());
        for (int i = 0; i < 8000; i++) {
            ASSERT_EQ(DecodeSymbol(reader, table), sent[i]) << "symbol " << i;
            if (i % 5 == 0)
                reader.GetBits(13);
        }
    }
}

// A header planned and written here is read by the decoder's table reader into exactly the
// planned lengths, in as many bits as planned.
TEST(TableHeader, DecoderReadsWhatWasPlanned) {
    uint32_t seed = 9;
    auto randomLengths = [&](uint8_t* out, int zeroShare) {
        for (int i = 0; i < TABLE_LENGTHS; i++)
            out[i] = (int)(Random(&seed) % 10) < zeroShare ? 0 : (uint8_t)(1 + Random(&seed) % 15);
    };
    struct Pair {
        uint8_t previous[TABLE_LENGTHS];
        uint8_t lengths[TABLE_LENGTHS];
    };
    std::vector<Pair> pairs;
    Pair p;
    memset(&p, 0, sizeof(p));
    p.lengths[256] = 1;  // the smallest table: only the end code
    pairs.push_back(p);
    for (int i = 0; i < TABLE_LENGTHS; i++)
        p.lengths[i] = 15;  // every length escaped in the code-length list
    pairs.push_back(p);
    for (int i = 0; i < TABLE_LENGTHS; i++)
        p.lengths[i] = (uint8_t)(i < 200 ? 8 : 0);  // runs from the first length to the last
    pairs.push_back(p);
    for (int k = 0; k < 40; k++) {
        randomLengths(p.lengths, k % 10);
        if (k % 2)
            randomLengths(p.previous, k % 7);
        else
            memcpy(p.previous, p.lengths, sizeof(p.lengths));
        for (int i = 0; i < k; i++)
            p.lengths[Random(&seed) % TABLE_LENGTHS] ^= 1;
        pairs.push_back(p);
    }
    for (size_t k = 0; k < pairs.size(); k++) {
        SCOPED_TRACE(k);
        TableHeaderPlan plan;
        PlanTableHeader(pairs[k].previous, pairs[k].lengths, &plan);
        BitWriter writer;
        ASSERT_TRUE(writer.Init());
        WriteTableHeader(plan, &writer);
        EXPECT_EQ(writer.TotalBits(), plan.bits);
        EXPECT_GE(plan.bits, TABLE_HEADER_MIN_BITS);  // the encoder's bound of any header
        writer.AlignToByte();
        VectorSink sink;
        ASSERT_TRUE(writer.Drain(&sink));
        sink.bytes.resize(sink.bytes.size() + 32, 0);

        MemoryUnpackIo io(sink.bytes.data(), sink.bytes.size(), nullptr, 0);
        LzDecoder decoder(&io);
        decoder.StartEntry(true);
        memcpy(decoder.previousLengths, pairs[k].previous, TABLE_LENGTHS);
        ASSERT_TRUE(decoder.RefillInput());
        ASSERT_TRUE(decoder.ReadCodeTables());
        EXPECT_EQ(memcmp(decoder.previousLengths, pairs[k].lengths, TABLE_LENGTHS), 0);
        // Unchanged tables cost little as changes.
        if (memcmp(pairs[k].previous, pairs[k].lengths, TABLE_LENGTHS) == 0) {
            EXPECT_TRUE(plan.delta);
            EXPECT_LT(plan.bits, 500u);
        }
    }
}

}  // namespace
