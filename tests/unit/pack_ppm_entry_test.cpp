// PPM entries through the real LZ decoder: text, binary and random data at several orders, fed
// in odd chunks; a 1 MiB heap over a few MiB of input; copy codes for repeats and runs, and a
// long repeat that costs little; solid groups that continue the model (with empty entries); and
// the auto method's choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pack/method_choice.h"
#include "pack/ppm_entry_encoder.h"
#include "unpack/lz_decoder.h"
#include "unpack/ppm_model.h"
#include "unpack/unpack_io.h"

namespace {

typedef std::vector<uint8_t> Bytes;

uint32_t Next(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

Bytes Text(size_t size, uint32_t seed) {
    static const char* const words[] = {"the", "packer", "writes", "a", "model", "of", "every",
                                        "byte", "and", "its", "context", "to", "archive", "in",
                                        "order", "window", "escape", "license", "software"};
    Bytes out;
    while (out.size() < size) {
        for (const char* w = words[Next(seed) % 19]; *w && out.size() < size; w++)
            out.push_back((uint8_t)*w);
        uint32_t r = Next(seed) % 12;
        out.push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
    }
    out.resize(size);
    return out;
}

Bytes Binary(size_t size, uint32_t seed) {
    Bytes out;
    for (uint32_t i = 0; out.size() < size; i++) {
        uint32_t v = i * 8 + (Next(seed) & 3);
        for (int k = 0; k < 4; k++)
            out.push_back((uint8_t)(v >> (8 * k)));
        out.push_back(Next(seed) % 3 == 0 ? 0xFF : 0x00);
        out.push_back(0x02);  // the default escape value, often
        out.push_back((uint8_t)(Next(seed) & 7));
        out.push_back(0xE8);
    }
    out.resize(size);
    return out;
}

Bytes Noise(size_t size, uint32_t seed) {
    Bytes out(size);
    for (uint8_t& b : out)
        b = (uint8_t)Next(seed);
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class VectorSink : public PackedSink {
public:
    bool WritePacked(const uint8_t* data, size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    Bytes bytes;
};

testing::AssertionResult SameBytes(const Bytes& got, const Bytes& want) {
    for (size_t i = 0; i < got.size() && i < want.size(); i++)
        if (got[i] != want[i])
            return testing::AssertionFailure() << "first difference at byte " << i << " of " << want.size();
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " bytes instead of " << want.size();
    return testing::AssertionSuccess();
}

// One encoder and one decoder living through a group of entries, as in an archive.
class RoundTrip {
public:
    explicit RoundTrip(PpmSettings settings)
        : encoder(settings, METHOD_NORMAL), io(nullptr, 0, nullptr, 0), decoder(&io) {
        decoder.AttachWindow(nullptr);
    }

    Bytes Pack(const Bytes& data, bool solid, size_t chunk) {
        VectorSink sink;
        EXPECT_TRUE(encoder.BeginEntry(solid));
        for (size_t at = 0; at < data.size(); at += chunk)
            EXPECT_TRUE(encoder.Encode(data.data() + at, std::min(chunk, data.size() - at), sink));
        EXPECT_TRUE(encoder.FinishEntry(sink));
        EXPECT_EQ(encoder.packedBytes, sink.bytes.size());
        return sink.bytes;
    }

    Bytes Unpack(const Bytes& packed, bool solid, size_t size) {
        Bytes out(size + 300);
        io.packed = packed.data();
        io.packedSize = packed.size();
        io.packedPos = 0;
        io.output = out.data();
        io.outputCapacity = out.size();
        io.outputSize = 0;
        decoder.outputLimit = (int64_t)out.size();
        decoder.Unpack(29, solid);
        out.resize(std::min((size_t)io.outputSize, out.size()));
        return out;
    }

    // Packs and unpacks one entry; returns the packed size.
    size_t Check(const Bytes& data, bool solid, size_t chunk = 100000) {
        Bytes packed = Pack(data, solid, chunk);
        EXPECT_TRUE(SameBytes(Unpack(packed, solid, data.size()), data));
        return packed.size();
    }

    PpmEntryEncoder encoder;
    MemoryUnpackIo io;
    LzDecoder decoder;
};

TEST(PpmEntry, OrdersAndDataKinds) {
    const Bytes text = Text(120000, 1), binary = Binary(80000, 2), noise = Noise(30000, 3);
    for (int32_t order : {2, 4, 6, 16, 64}) {
        SCOPED_TRACE(order);
        RoundTrip rt({order, 16});
        EXPECT_LT(rt.Check(text, false, 65536), text.size() / 3);
        EXPECT_LT(rt.Check(binary, false, 4097), binary.size() / 2);
        // Noise costs a little more than its size, never much more.
        EXPECT_LT(rt.Check(noise, false, 777), noise.size() + noise.size() / 25);
    }
}

// The model fills a 1 MiB heap several times over; the decoder must restart at the same bytes.
TEST(PpmEntry, SmallHeapRestartsInStep) {
    Bytes input = Cat({Text(1200000, 4), Binary(800000, 5), Noise(100000, 6)});
    RoundTrip rt({6, 1});
    rt.Check(input, false, 1 << 20);
    EXPECT_GE(rt.encoder.Restarts(), 3u);
    EXPECT_EQ(rt.decoder.ppm->restartCount, rt.encoder.Restarts());
}

// Long repeats of unpredictable bytes go out as copies (escape 4), runs as escape 5, both far
// cheaper than the model alone; copies reach back across entries of a solid group and past the
// buffer's slide, but never into a non-solid entry's past.
TEST(PpmEntry, CopiesAndRuns) {
    Bytes block = Noise(50000, 7);
    Bytes zeros(20000, 0);
    Bytes input = Cat({block, zeros, block, Bytes(300, 'x'), block});
    RoundTrip rt({8, 8});
    size_t size = rt.Check(input, false, 3000);
    EXPECT_GT(rt.encoder.matchCount, 300u);
    EXPECT_GT(rt.encoder.runCount, 70u);
    EXPECT_LT(size, block.size() + 4000);

    // A solid entry copies from one 3 MiB back, after 9 MiB in between made the history
    // buffer slide (runs keep that cheap).
    Bytes far = Noise(100000, 8);
    rt.Check(Cat({Bytes(6u << 20, 0), far, Bytes(3u << 20, 0)}), true, 1 << 20);
    uint64_t matchesBefore = rt.encoder.matchCount;
    Bytes tail = Cat({Noise(3000, 9), far});
    EXPECT_LT(rt.Check(tail, true), 10000u);
    EXPECT_GT(rt.encoder.matchCount, matchesBefore);
    // The same bytes in a non-solid entry cannot reach back.
    EXPECT_GT(rt.Check(block, false), block.size());
}

// A long exact repeat goes out as copies that keep one distance and the full length, whose
// codes the model soon predicts: the second half costs a small fraction of the first, whatever
// the order and however the input is split.
TEST(PpmEntry, LongRepeatCostsLittle) {
    const Bytes text = Text(300000, 15);
    const Bytes twice = Cat({text, text});
    for (int32_t order : {4, 8, 16, 64}) {
        for (size_t chunk : {(size_t)777, (size_t)1 << 20}) {
            SCOPED_TRACE(testing::Message() << "order " << order << ", chunk " << chunk);
            size_t once = RoundTrip({order, 16}).Check(text, false, chunk);
            RoundTrip rt({order, 16});
            size_t both = rt.Check(twice, false, chunk);
            EXPECT_LT(both, once + once / 100);
            // About one copy code for each of the longest copies.
            EXPECT_LT(rt.encoder.matchCount, text.size() / 250);
        }
    }
}

// A solid group continues the model (later entries cost less), tolerates empty entries and
// escape values in the data, and a non-solid entry after it starts afresh.
TEST(PpmEntry, SolidGroups) {
    Bytes a = Text(200000, 10), b = Text(100000, 11), escapes(5000, 0x02), empty;
    for (size_t i = 0; i < escapes.size(); i += 3)
        escapes[i] = (uint8_t)i;
    RoundTrip rt({6, 16});
    size_t first = rt.Check(a, false);
    Bytes aStart(a.begin(), a.begin() + 100000);
    size_t fresh = RoundTrip({6, 16}).Check(aStart, false);
    EXPECT_LT(rt.Check(aStart, true), fresh / 3);
    rt.Check(empty, true);
    rt.Check(escapes, true, 1000);
    rt.Check(Binary(50000, 12), true);
    rt.Check(empty, true);
    rt.Check(a, true);
    EXPECT_GE(rt.Check(a, false) + 64, first);
    rt.Check(empty, false);
    rt.Check(b, true);
}

TEST(PpmEntry, SettingsRange) {
    EXPECT_TRUE(CreatePpmEncoder({2, 1}, 3));
    EXPECT_TRUE(CreatePpmEncoder({64, 256}, 3));
    EXPECT_TRUE(CreatePpmEncoder({19, 4}, 3));
    EXPECT_FALSE(CreatePpmEncoder({17, 4}, 3));
    EXPECT_FALSE(CreatePpmEncoder({1, 4}, 3));
    EXPECT_FALSE(CreatePpmEncoder({65, 4}, 3));
    EXPECT_FALSE(CreatePpmEncoder({6, 0}, 3));
    EXPECT_FALSE(CreatePpmEncoder({6, 257}, 3));
    for (int level = MIN_PACK_LEVEL; level <= MAX_PACK_LEVEL; level++)
        EXPECT_TRUE(CreatePpmEncoder(DefaultPpmSettings(level), level)) << level;
}

TEST(AutoMethod, SmallestOrStored) {
    AutoEncoder chooser(3, {6, 16});
    Bytes text = Text(100000, 13), noise = Noise(100000, 14);
    chooser.ChooseFor(text.data(), text.size());
    EXPECT_NE(chooser.Chosen(), CHOICE_STORE);
    chooser.ChooseFor(noise.data(), noise.size());
    EXPECT_EQ(chooser.Chosen(), CHOICE_STORE);
    chooser.ChooseFor(nullptr, 0);
    EXPECT_EQ(chooser.Chosen(), CHOICE_STORE);
    EXPECT_EQ(chooser.Method(), METHOD_STORE);
}

}  // namespace
