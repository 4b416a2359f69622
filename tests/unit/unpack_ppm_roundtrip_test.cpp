// Round trips through the packer's PPM encoder and the decoder: text, binary and random data
// at several orders, heaps small enough to force model restarts, the escape protocol, and
// blocks that continue a model.
#include <gtest/gtest.h>

#include <vector>

// The encoder belongs to the packer's library; compiling it in here keeps these round trips
// on the decoder's layer alone.
#include "pack/ppm_encoder.cpp"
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
        {"text", 2, 4, 200000},   {"text", 4, 4, 200000},   {"text", 6, 8, 200000},
        {"text", 16, 8, 200000},  {"text", 64, 16, 200000}, {"binary", 2, 4, 150000},
        {"binary", 4, 4, 150000}, {"binary", 6, 8, 150000}, {"binary", 16, 8, 150000},
        {"binary", 64, 16, 150000}, {"random", 2, 4, 60000}, {"random", 6, 4, 60000},
        {"random", 64, 8, 60000},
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
// exactly the same symbols as the encoder.
TEST(PpmRoundTrip, RestartsWhenTheHeapIsFull) {
    static const Case cases[] = {
        {"text", 6, 1, 2000000},
        {"binary", 4, 1, 1000000},
        {"random", 64, 1, 400000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " order " << c.order);
        std::vector<uint8_t> input = MakeData(c.kind, c.size, 77);
        uint32_t encoderRestarts = 0, decoderRestarts = 0;
        std::vector<uint8_t> packed = EncodeBlock(input, c.order, c.megabytes, -1, &encoderRestarts);
        EXPECT_GE(encoderRestarts, 2u);
        PpmModel model;
        std::vector<uint8_t> out;
        EXPECT_TRUE(DecodeStream(model, packed, &out, input.size() + 1, &decoderRestarts));
        EXPECT_EQ(decoderRestarts, encoderRestarts);
        EXPECT_TRUE(out == input);
    }
}

}  // namespace
