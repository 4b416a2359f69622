// The PPM model's block header, its tables after set-up, rescaling back to one state, and
// its behaviour on damaged input: every failure is a -1, never a crash or a stray access.
#include <gtest/gtest.h>

#include <vector>

#include "unpack/ppm_model.h"

namespace {

bool Start(PpmModel& model, std::vector<uint8_t> header, int32_t* escape) {
    // Four code bytes for the range decoder after the header.
    for (int i = 0; i < 4; i++)
        header.push_back(0);
    MemoryByteSource source(header.data(), header.size());
    bool ok = model.StartPpmBlock(&source, escape);
    if (ok) {
        EXPECT_EQ(source.pos, header.size());
    }
    return ok;
}

TEST(PpmBlockHeader, OrderCodesAndHeapSize) {
    struct {
        uint8_t code;
        int32_t order;
    } cases[] = {{0x01, 2}, {0x05, 6}, {0x0F, 16}, {0x10, 19}, {0x11, 22}, {0x1F, 64}};
    for (const auto& c : cases) {
        PpmModel model;
        int32_t escape = 2;
        ASSERT_TRUE(Start(model, {(uint8_t)(0x80 | 0x20 | c.code), 3}, &escape));
        EXPECT_EQ(model.modelOrder, c.order);
        EXPECT_EQ(model.alloc.sizeBytes, 4u << 20);
        EXPECT_EQ(escape, 2);
    }
}

TEST(PpmBlockHeader, OrderOneReleasesTheHeap) {
    PpmModel model;
    int32_t escape = 2;
    ASSERT_TRUE(Start(model, {0xA5, 0}, &escape));
    EXPECT_FALSE(Start(model, {0xA0, 0}, &escape));
    EXPECT_FALSE(model.alloc.HasHeap());
    EXPECT_EQ(model.DecodePpmSymbol(), -1);
    // Nothing left to continue.
    EXPECT_FALSE(Start(model, {0x80}, &escape));
}

TEST(PpmBlockHeader, ContinuingNeedsAModel) {
    PpmModel model;
    int32_t escape = 2;
    EXPECT_FALSE(Start(model, {0x80}, &escape));
    EXPECT_EQ(model.DecodePpmSymbol(), -1);
    ASSERT_TRUE(Start(model, {0xA3, 0}, &escape));
    uint32_t ctx = model.currentContext;
    // A continuing block keeps the model and may bring a new escape symbol.
    ASSERT_TRUE(Start(model, {0xC0, 7}, &escape));
    EXPECT_EQ(escape, 7);
    EXPECT_EQ(model.currentContext, ctx);
    ASSERT_TRUE(Start(model, {0xE3, 0, 9}, &escape));
    EXPECT_EQ(escape, 9);
}

TEST(PpmModelSetup, Tables) {
    PpmModel model;
    ASSERT_TRUE(model.StartModel(1, 6));
    EXPECT_EQ(model.runReset, -7);
    ASSERT_TRUE(model.StartModel(1, 64));
    EXPECT_EQ(model.runReset, -13);
    EXPECT_EQ(model.maskStamp, 1);
    const uint8_t rows[] = {0, 1, 2, 3, 4, 4, 5, 5, 5, 6, 6, 6, 6, 7};
    for (int i = 0; i < (int)sizeof(rows); i++)
        EXPECT_EQ(model.seeRowByDiff[i], rows[i]) << i;
    EXPECT_EQ(model.seeRowByDiff[255], 24);
    EXPECT_EQ(model.binIndexByCount[1], 2);
    EXPECT_EQ(model.binIndexByCount[10], 4);
    EXPECT_EQ(model.binIndexByCount[11], 6);
    EXPECT_EQ(model.highSymbolFlag[63], 0);
    EXPECT_EQ(model.highSymbolFlag[64], 8);
    EXPECT_EQ(model.binaryProb[0][0], 0x4000 - 0x3CDD / 2);
    EXPECT_EQ(model.binaryProb[127][63], 0x4000 - 0x6051 / 129);
    EXPECT_EQ(model.seeTable[24][15].sum, 130 << 3);
    EXPECT_EQ(model.seeFixed.shift, 7);
    // The root: all 256 symbols once.
    uint32_t root = model.currentContext;
    EXPECT_EQ(model.SymbolCount(root), 256u);
    EXPECT_EQ(model.FreqSum(root), 257u);
    EXPECT_EQ(model.Suffix(root), 0u);
    EXPECT_EQ(model.lastState, model.States(root));
}

TEST(PpmModelSetup, FallbackIsOrderTwoInOneMegabyte) {
    PpmModel model;
    ASSERT_TRUE(model.StartModel(16, 10));
    model.ResetToFallback();
    EXPECT_EQ(model.modelOrder, 2);
    EXPECT_EQ(model.alloc.sizeBytes, 1u << 20);
    EXPECT_TRUE(model.HasModel());
}

// A context whose second state halves to 0 turns back into a one-state context.
TEST(PpmModelRescale, BackToOneState) {
    PpmModel model;
    ASSERT_TRUE(model.StartModel(1, 2));
    uint32_t ctx = model.alloc.AllocContext();
    uint32_t states = model.alloc.AllocUnits(1);
    model.alloc.Set16(ctx + CTX_SYMBOL_COUNT, 2);
    model.alloc.Set16(ctx + CTX_FREQ_SUM, 122);
    model.alloc.Set32(ctx + CTX_STATES, states);
    model.alloc.Set32(ctx + CTX_SUFFIX, model.currentContext);
    uint8_t* h = model.alloc.heap;
    h[states] = 'a';
    h[states + 1] = 121;
    model.alloc.Set32(states + 2, 0);
    h[states + 6] = 'b';
    h[states + 7] = 1;
    model.alloc.Set32(states + 8, 0);
    model.currentContext = ctx;
    model.orderGap = 0;  // no rounding up: a frequency of 1 halves to 0
    model.FirstHit();    // 121 + 4 > 124: rescale
    EXPECT_EQ(model.interval.highCount, 121u);
    EXPECT_EQ(model.interval.scale, 122u);
    EXPECT_EQ(model.SymbolCount(ctx), 1u);
    EXPECT_EQ(model.lastState, ctx + CTX_ONLY_STATE);
    EXPECT_EQ(model.Symbol(ctx + CTX_ONLY_STATE), 'a');
    // 125 + 4 halves to 64; the escape left (-1 + 1 = 0) halves it once more.
    EXPECT_EQ(model.Freq(ctx + CTX_ONLY_STATE), 32);
    EXPECT_EQ(model.alloc.freeLists[0], states);
}

// ---- damaged input

struct Rng {
    uint32_t s;
    explicit Rng(uint32_t seed) : s(seed) {}
    uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

// Decodes up to limit symbols; after a -1 the model falls back as the LZ decoder makes it.
int32_t DecodeGarbage(PpmModel& model, const std::vector<uint8_t>& data, int32_t limit) {
    MemoryByteSource source(data.data(), data.size());
    int32_t escape = 2;
    if (!model.StartPpmBlock(&source, &escape))
        return -2;
    for (int32_t i = 0; i < limit; i++) {
        int32_t ch = model.DecodePpmSymbol();
        if (ch < 0) {
            model.ResetToFallback();
            return i;
        }
        EXPECT_LE(ch, 255);
    }
    return limit;
}

TEST(PpmDamagedInput, RandomBlocksNeverCrash) {
    Rng rng(99);
    int32_t failures = 0;
    for (int32_t round = 0; round < 60; round++) {
        std::vector<uint8_t> data(3000);
        for (auto& b : data)
            b = (uint8_t)rng.Next();
        // A valid restart header, so that the garbage reaches the model.
        data[0] = (uint8_t)(0xA0 | (1 + round % 31));
        data[1] = (uint8_t)(round % 4);
        PpmModel model;
        int32_t decoded = DecodeGarbage(model, data, 20000);
        ASSERT_GE(decoded, 0);
        failures += decoded < 20000;
        // After a failure, the fallback model decodes again from where the input is.
        if (decoded < 20000) {
            EXPECT_TRUE(model.HasModel());
        }
    }
    EXPECT_GT(failures, 0);
}

TEST(PpmDamagedInput, ExhaustedInputKeepsGoingOnFiller) {
    // A source that has nothing after the header: every byte read is filler.
    std::vector<uint8_t> header = {0xA7, 0};
    MemoryByteSource source(header.data(), header.size());
    PpmModel model;
    int32_t escape = 2;
    ASSERT_TRUE(model.StartPpmBlock(&source, &escape));
    for (int i = 0; i < 100000; i++)
        if (model.DecodePpmSymbol() < 0)
            break;
    EXPECT_GT(source.overrun, 0u);
}

// The decoder compares the offset with f * range instead of dividing a second time; the
// answer must be exactly "count < f", also where f * range no longer fits in 32 bits and at
// the edges of each count's interval.
TEST(PpmRangeDecoder, CountBelowAgreesWithTheDivision) {
    struct {
        uint32_t low, code, range, scale;
    } cases[] = {{0, 0, 0xFFFFFFFFu, 257},          {0, 0xFFFFFFFEu, 0xFFFFFFFFu, 3},
                 {0x12345678u, 0x12345678u, 1u << 15, 1},
                 {0xFFFF0000u, 0x0000FFFFu, 0x00030000u, 124},
                 {7, 0x00FFFFFFu, 0x01000000u, 0x4000}};
    for (const auto& c : cases) {
        for (int binary = 0; binary < 2; binary++) {
            RangeDecoder coder;
            coder.low = c.low;
            coder.code = c.code;
            coder.range = c.range;
            ASSERT_TRUE(binary ? coder.SetBinaryScale() : coder.SetScale(c.scale));
            uint32_t count = coder.Count();
            EXPECT_EQ(count, (c.code - c.low) / coder.range);
            for (uint32_t f : {0u, 1u, count, count + 1, count + 2, c.scale, 0xFFFFu, 0xFFFFFFFFu})
                EXPECT_EQ(coder.CountBelow(f), count < f) << f;
        }
    }
    RangeDecoder tiny;
    tiny.range = 100;
    EXPECT_FALSE(tiny.SetScale(101));
    tiny.range = (1u << 14) - 1;
    EXPECT_FALSE(tiny.SetBinaryScale());
}

}  // namespace
