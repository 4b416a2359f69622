// Round trips through the packer's PPM encoder and the decoder: text, binary and random data
// at several orders, heaps small enough to force model restarts, the escape protocol, and
// blocks that continue a model.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "pack/ppm_encoder.h"
#include "platform/crc32.h"
#include "unpack/ppm_model.h"

namespace {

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

std::vector<uint8_t> MakeText(size_t size, uint32_t seed) {
    static const char* const words[] = {
        "the", "model", "of", "order", "context", "escape", "symbol", "range", "heap", "unit",
        "and", "a", "frequency", "restart", "window", "archive", "packed", "data", "to", "in",
        "predict", "byte", "state", "suffix", "successor", "binary", "mask", "count"};
    Rng rng(seed);
    std::vector<uint8_t> out;
    while (out.size() < size) {
        const char* w = words[rng.Next() % (sizeof(words) / sizeof(words[0]))];
        for (; *w && out.size() < size; w++)
            out.push_back((uint8_t)*w);
        uint32_t r = rng.Next() % 16;
        if (r == 2) {
            // a number now and then, so that long contexts keep branching
            for (uint32_t n = rng.Next() % 100000; out.size() < size && n != 0; n /= 10)
                out.push_back((uint8_t)('0' + n % 10));
        }
        if (out.size() < size)
            out.push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
    }
    return out;
}

// Records of little-endian counters, flags and noise, like a table in a binary file.
std::vector<uint8_t> MakeBinary(size_t size, uint32_t seed) {
    Rng rng(seed);
    std::vector<uint8_t> out;
    for (uint32_t i = 0; out.size() < size; i++) {
        uint32_t v = i * 16 + (rng.Next() & 3);
        for (int k = 0; k < 4; k++)
            out.push_back((uint8_t)(v >> (8 * k)));
        out.push_back((uint8_t)(rng.Next() % 3 == 0 ? 0xFF : 0x00));
        out.push_back((uint8_t)(rng.Next() & 0x0F));
        out.push_back(0xE8);
        out.push_back((uint8_t)rng.Next());
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> MakeRandom(size_t size, uint32_t seed) {
    Rng rng(seed);
    std::vector<uint8_t> out(size);
    for (auto& b : out)
        b = (uint8_t)rng.Next();
    return out;
}

std::vector<uint8_t> Packed(const GrowArray<uint8_t>& a) {
    return std::vector<uint8_t>(a.items, a.items + a.count);
}

// One block: header, the input as literals, escape + END.
std::vector<uint8_t> EncodeBlock(const std::vector<uint8_t>& input, int32_t order,
                                 uint32_t megabytes, int32_t escape = -1,
                                 uint32_t* restarts = nullptr) {
    GrowArray<uint8_t> out;
    PpmEncoder enc;
    EXPECT_TRUE(enc.StartBlock(&out, true, megabytes, order, escape));
    for (uint8_t b : input)
        if (!enc.EncodeLiteral(b)) {
            ADD_FAILURE() << "encoder failed";
            break;
        }
    EXPECT_TRUE(enc.EncodeControl(PPM_CODE_END));
    enc.FinishBlock();
    if (restarts)
        *restarts = enc.model.restartCount;
    return Packed(out);
}

// Decodes PPM blocks the way the LZ decoder dispatches them: after the escape symbol, 0 starts
// a new block header, 2 ends, 4 and 5 copy, anything else stands for the escape value itself.
bool DecodeStream(PpmModel& model, const std::vector<uint8_t>& packed, std::vector<uint8_t>* out,
                  size_t limit, uint32_t* restarts = nullptr) {
    MemoryByteSource source(packed.data(), packed.size());
    int32_t escape = 2;
    bool ok = false;
    if (model.StartPpmBlock(&source, &escape)) {
        while (out->size() < limit) {
            int32_t ch = model.DecodePpmSymbol();
            if (ch < 0)
                break;
            if (ch != escape) {
                out->push_back((uint8_t)ch);
                continue;
            }
            int32_t code = model.DecodePpmSymbol();
            if (code < 0)
                break;
            if (code == PPM_CODE_END) {
                ok = true;
                break;
            }
            if (code == PPM_CODE_NEW_TABLES) {
                if (!model.StartPpmBlock(&source, &escape))
                    break;
            } else if (code == PPM_CODE_MATCH || code == PPM_CODE_RUN) {
                uint32_t distance = 1, length = 0;
                int32_t v = 0;
                if (code == PPM_CODE_MATCH) {
                    distance = 0;
                    for (int i = 0; i < 3 && v >= 0; i++)
                        if ((v = model.DecodePpmSymbol()) >= 0)
                            distance = (distance << 8) | (uint32_t)v;
                    distance += 2;
                }
                if (v < 0 || (v = model.DecodePpmSymbol()) < 0)
                    break;
                length = (uint32_t)v + (code == PPM_CODE_MATCH ? 32 : 4);
                if (distance > out->size())
                    break;
                for (uint32_t i = 0; i < length; i++)
                    out->push_back((*out)[out->size() - distance]);
            } else {
                out->push_back((uint8_t)ch);
            }
        }
    }
    if (restarts)
        *restarts = model.restartCount;
    return ok && source.overrun == 0;
}

struct Case {
    const char* kind;
    int32_t order;
    uint32_t megabytes;
    size_t size;
};

std::vector<uint8_t> MakeData(const char* kind, size_t size, uint32_t seed) {
    if (kind[0] == 't')
        return MakeText(size, seed);
    if (kind[0] == 'b')
        return MakeBinary(size, seed);
    return MakeRandom(size, seed);
}

TEST(PpmRoundTrip, OrdersAndDataKinds) {
    static const Case cases[] = {
        {"text", 2, 4, 150000},   {"text", 4, 4, 150000},   {"text", 6, 8, 150000},
        {"text", 16, 8, 150000},  {"text", 64, 16, 150000}, {"binary", 2, 4, 100000},
        {"binary", 4, 4, 100000}, {"binary", 6, 8, 100000}, {"binary", 16, 8, 100000},
        {"binary", 64, 16, 100000}, {"random", 2, 4, 50000}, {"random", 6, 4, 50000},
        {"random", 64, 8, 50000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " order " << c.order);
        std::vector<uint8_t> input = MakeData(c.kind, c.size, 1234 + c.order);
        std::vector<uint8_t> packed = EncodeBlock(input, c.order, c.megabytes);
        if (c.kind[0] != 'r') {
            EXPECT_LT(packed.size(), input.size() * 3 / 4);
        }
        PpmModel model;
        std::vector<uint8_t> out;
        EXPECT_TRUE(DecodeStream(model, packed, &out, input.size() + 1));
        EXPECT_TRUE(out == input);
    }
}

// A 1 MiB heap fills up several times over a few MiB of input; the decoder must restart at
// exactly the same symbols as the encoder. The packed bytes are pinned as well, so that a
// change to the model's arithmetic, the allocator's reuse order or the restart points shows
// up even while encoder and decoder still agree with each other.
TEST(PpmRoundTrip, RestartsWhenTheHeapIsFull) {
    static const struct {
        Case c;
        uint32_t restarts;
        size_t packedSize;
        uint32_t packedCrc;
    } cases[] = {
        {{"text", 6, 1, 2000000}, 4, 296467, 0x179d95c3},
        {{"binary", 4, 1, 1000000}, 10, 494909, 0x00dd02d5},
        {{"random", 64, 1, 400000}, 8, 409015, 0xcc132267},
    };
    for (const auto& pinned : cases) {
        const Case& c = pinned.c;
        SCOPED_TRACE(testing::Message() << c.kind << " order " << c.order);
        std::vector<uint8_t> input = MakeData(c.kind, c.size, 77);
        uint32_t encoderRestarts = 0, decoderRestarts = 0;
        std::vector<uint8_t> packed = EncodeBlock(input, c.order, c.megabytes, -1, &encoderRestarts);
        EXPECT_EQ(encoderRestarts, pinned.restarts);
        EXPECT_EQ(packed.size(), pinned.packedSize);
        EXPECT_EQ(Crc32Of(packed.data(), packed.size()), pinned.packedCrc);
        PpmModel model;
        std::vector<uint8_t> out;
        EXPECT_TRUE(DecodeStream(model, packed, &out, input.size() + 1, &decoderRestarts));
        EXPECT_EQ(decoderRestarts, encoderRestarts);
        EXPECT_TRUE(out == input);
        // The model keeps its memory block: a larger one left full of old bytes serves the
        // smaller heap, and nothing may depend on what the block held before.
        PpmModel reused;
        ASSERT_TRUE(reused.StartModel(4, 8));
        uint8_t* block = reused.alloc.heap;
        memset(block, 0xFF, reused.alloc.heapEnd + UNIT_SIZE);
        out.clear();
        EXPECT_TRUE(DecodeStream(reused, packed, &out, input.size() + 1));
        EXPECT_EQ(reused.alloc.heap, block);
        EXPECT_TRUE(out == input);
    }
}

// Bytes equal to the escape symbol travel as the escape followed by 1, with the default
// escape and with one set by the block header.
TEST(PpmRoundTrip, EscapeValueAsLiteral) {
    std::vector<uint8_t> input = MakeBinary(20000, 5);
    for (size_t i = 0; i < input.size(); i += 7)
        input[i] = (i / 7) % 3 == 0 ? 2 : 0xE8;
    for (int32_t escape : {-1, 0xE8, 0}) {
        SCOPED_TRACE(escape);
        std::vector<uint8_t> packed = EncodeBlock(input, 6, 2, escape);
        EXPECT_EQ(packed[0] & PPM_FLAG_ESCAPE, escape >= 0 ? PPM_FLAG_ESCAPE : 0);
        PpmModel model;
        std::vector<uint8_t> out;
        EXPECT_TRUE(DecodeStream(model, packed, &out, input.size() + 1));
        EXPECT_TRUE(out == input);
    }
}

// Copies (escape 4 and 5), and a second block that continues the model with a new escape.
TEST(PpmRoundTrip, CopiesAndContinuedBlocks) {
    std::vector<uint8_t> first = MakeText(30000, 9), second = MakeText(30000, 10);
    GrowArray<uint8_t> out;
    PpmEncoder enc;
    ASSERT_TRUE(enc.StartBlock(&out, true, 4, 8, -1));
    for (uint8_t b : first)
        ASSERT_TRUE(enc.EncodeLiteral(b));
    ASSERT_TRUE(enc.EncodeMatch(287, 20000));
    ASSERT_TRUE(enc.EncodeMatch(32, 2));
    ASSERT_TRUE(enc.EncodeRun(259));
    ASSERT_TRUE(enc.EncodeRun(4));
    EXPECT_FALSE(enc.EncodeRun(3));
    EXPECT_FALSE(enc.EncodeMatch(288, 2));
    ASSERT_TRUE(enc.EncodeControl(PPM_CODE_NEW_TABLES));
    enc.FinishBlock();
    int32_t secondStart = out.count;
    ASSERT_TRUE(enc.StartBlock(&out, false, 0, 0, 'e'));
    for (uint8_t b : second)
        ASSERT_TRUE(enc.EncodeLiteral(b));
    ASSERT_TRUE(enc.EncodeControl(PPM_CODE_END));
    enc.FinishBlock();
    EXPECT_EQ(out[secondStart], PPM_FLAG_BLOCK | PPM_FLAG_ESCAPE);

    std::vector<uint8_t> expected = first;
    for (uint32_t i = 0; i < 287; i++)
        expected.push_back(expected[expected.size() - 20000]);
    for (uint32_t i = 0; i < 32; i++)
        expected.push_back(expected[expected.size() - 2]);
    for (uint32_t i = 0; i < 259 + 4; i++)
        expected.push_back(expected.back());
    expected.insert(expected.end(), second.begin(), second.end());
    PpmModel model;
    std::vector<uint8_t> decoded;
    EXPECT_TRUE(DecodeStream(model, Packed(out), &decoded, expected.size() + 1));
    EXPECT_TRUE(decoded == expected);
}

// Damaged streams: flipped bits and cut-off data end in a -1, an early end or wrong bytes,
// never in a crash (the sanitizer build runs this).
TEST(PpmRoundTrip, DamagedStreamsEndSafely) {
    std::vector<uint8_t> input = MakeText(40000, 3);
    std::vector<uint8_t> packed = EncodeBlock(input, 16, 2);
    Rng rng(17);
    for (int round = 0; round < 40; round++) {
        std::vector<uint8_t> bad = packed;
        if (round % 4 == 0) {
            bad.resize(bad.size() * (size_t)(round + 1) / 41);
        } else {
            for (int k = 0; k <= round % 3; k++) {
                size_t pos = 2 + rng.Next() % (bad.size() - 6);  // not the flush bytes
                bad[pos] ^= (uint8_t)(1u << (rng.Next() % 8));
            }
        }
        PpmModel model;
        std::vector<uint8_t> out;
        bool ok = DecodeStream(model, bad, &out, input.size() + 1000);
        EXPECT_FALSE(ok && out == input && bad != packed) << round;
    }
}

}  // namespace
