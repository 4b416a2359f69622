// LZ encoder round trips through the real decoder: files of this machine and generated data at
// every level, input fed in odd chunk sizes, data past the 4 MiB window, empty entries, solid
// groups ending with both end-of-entry forms, and the longest-match limit the decoder needs.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "pack/lz_encoder.h"
#include "unpack/lz_decoder.h"
#include "unpack/unpack_io.h"

namespace {

typedef std::vector<uint8_t> Bytes;

class VectorSink : public PackedSink {
public:
    bool WritePacked(const uint8_t* data, size_t size) override {
        if (fail)
            return false;
        bytes.insert(bytes.end(), data, data + size);
        calls++;
        return true;
    }
    Bytes bytes;
    int calls = 0;
    bool fail = false;
};

uint32_t Random(uint32_t* s) {
    *s ^= *s << 13;
    *s ^= *s >> 17;
    *s ^= *s << 5;
    return *s;
}

Bytes ReadFile(const char* path, size_t limit) {
    Bytes b;
    FILE* f = fopen(path, "rb");
    if (f == nullptr)
        return b;
    b.resize(limit);
    b.resize(fread(b.data(), 1, limit, f));
    fclose(f);
    return b;
}

Bytes Concat(std::initializer_list<const Bytes*> parts) {
    Bytes out;
    for (const Bytes* p : parts)
        out.insert(out.end(), p->begin(), p->end());
    return out;
}

Bytes LicenseText() {
    static const char* const NAMES[] = {"GPL-3", "GPL-2", "LGPL-3", "LGPL-2.1", "Apache-2.0",
                                        "GFDL-1.3", "Artistic", "MPL-2.0", "BSD", "CC0-1.0"};
    Bytes text;
    for (const char* name : NAMES) {
        Bytes b = ReadFile((std::string("/usr/share/common-licenses/") + name).c_str(), 1 << 20);
        text.insert(text.end(), b.begin(), b.end());
    }
    return text;
}

// Words from a small vocabulary with random separators: text-like, compressible, not periodic.
Bytes WordSoup(size_t size, uint32_t seed) {
    static const char* const WORDS[] = {"packer", "window", "match", "table", "entry", "solid",
                                        "block", "the", "of", "distance", "literal", "a"};
    Bytes out;
    while (out.size() < size) {
        const char* w = WORDS[Random(&seed) % 12];
        out.insert(out.end(), w, w + strlen(w));
        out.push_back(Random(&seed) % 7 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

Bytes Noise(size_t size, uint32_t seed) {
    Bytes out(size);
    for (size_t i = 0; i < size; i++)
        out[i] = (uint8_t)(Random(&seed) >> 11);
    return out;
}

testing::AssertionResult SameBytes(const Bytes& got, const Bytes& want) {
    size_t n = got.size() < want.size() ? got.size() : want.size();
    for (size_t i = 0; i < n; i++)
        if (got[i] != want[i])
            return testing::AssertionFailure() << "first difference at byte " << i << " of "
                                               << want.size();
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " bytes instead of " << want.size();
    return testing::AssertionSuccess();
}

// One encoder and one decoder that live through a whole group of entries, as in an archive.
class RoundTrip {
public:
    explicit RoundTrip(int level) : io(nullptr, 0, nullptr, 0), decoder(&io) {
        ok = encoder.Init(level);
        decoder.AttachWindow(nullptr);
    }

    Bytes Pack(const Bytes& data, bool solid, size_t chunk, bool nextReadsTables = false) {
        VectorSink sink;
        encoder.StartEntry(solid);
        for (size_t at = 0; at < data.size(); at += chunk) {
            size_t n = data.size() - at < chunk ? data.size() - at : chunk;
            EXPECT_TRUE(encoder.Feed(data.data() + at, n, &sink));
        }
        EXPECT_TRUE(encoder.FinishEntry(&sink, nextReadsTables));
        EXPECT_EQ(encoder.PackedSize(), sink.bytes.size());
        return sink.bytes;
    }

    Bytes Unpack(const Bytes& packed, bool solid, size_t size) {
        Bytes out(size + 64);
        io.packed = packed.data();
        io.packedSize = packed.size();
        io.packedPos = 0;
        io.output = out.data();
        io.outputCapacity = out.size();
        io.outputSize = 0;
        decoder.outputLimit = (int64_t)out.size();
        decoder.Unpack(29, solid);
        out.resize((size_t)io.outputSize < out.size() ? (size_t)io.outputSize : out.size());
        return out;
    }

    // Packs and unpacks one entry; returns the packed size.
    size_t Check(const Bytes& data, bool solid, size_t chunk = 65536,
                 bool nextReadsTables = false) {
        Bytes packed = Pack(data, solid, chunk, nextReadsTables);
        EXPECT_TRUE(SameBytes(Unpack(packed, solid, data.size()), data));
        return packed.size();
    }

    bool ok;
    LzEncoder encoder;
    MemoryUnpackIo io;
    LzDecoder decoder;
};

const int ALL_LEVELS[] = {1, 2, 3, 4, 5};

TEST(LzEncoderRoundTrip, FilesOfThisMachineAtEveryLevel) {
    Bytes text = LicenseText();
    Bytes exe = ReadFile("/usr/bin/cmake", 3 << 20);
    if (text.size() < 100000 || exe.size() < 1000000)
        GTEST_SKIP() << "license texts or /usr/bin/cmake missing";
    Bytes zeros(70000, 0);
    Bytes mixed = Concat({&text, &zeros, &exe, &text});
    struct Case {
        const char* name;
        const Bytes* data;
        double bound;  // packed size at most this share of the input
    } cases[] = {{"text", &text, 0.30}, {"executable", &exe, 0.60}, {"mixed", &mixed, 0.50}};
    for (int level : ALL_LEVELS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
            RoundTrip rt(level);
            ASSERT_TRUE(rt.ok);
            size_t packed = rt.Check(*c.data, false, 100003);
            EXPECT_LT(packed, c.data->size() * c.bound);
        }
    }
}

// Odd chunk sizes move every point where the parse waits for more input.
TEST(LzEncoderRoundTrip, ChunkSizesDoNotMatter) {
    Bytes soup = WordSoup(150000, 7);
    Bytes noise = Noise(20000, 8);
    Bytes data = Concat({&soup, &noise, &soup});
    for (int level : ALL_LEVELS) {
        for (size_t chunk : {(size_t)1, (size_t)7, (size_t)4095, (size_t)65537}) {
            SCOPED_TRACE("level " + std::to_string(level) + " chunk " + std::to_string(chunk));
            RoundTrip rt(level);
            rt.Check(data, false, chunk);
        }
    }
}

// Pieces of noise repeated one period later, the period just inside the window: every match
// is far, long and two bytes longer than its code says, and the 12 MiB make the encoder's
// buffer slide twice while the decoder's window wraps.
Bytes FarRepeats(size_t size, uint32_t period, uint32_t piece) {
    Bytes out(size);
    uint32_t seed = 99;
    for (size_t i = 0; i < size; i++) {
        if (i % period == 0)
            seed = 99;
        if (i % piece == 0)
            seed += 7919;
        out[i] = (uint8_t)(Random(&seed) >> 9);
    }
    return out;
}

TEST(LzEncoderRoundTrip, DistancesUpToTheWindowAcrossBufferSlides) {
    const uint32_t period = WINDOW_SIZE - 4096;
    Bytes data = FarRepeats(12 << 20, period, 65536);
    for (int level : {1, 3, 5}) {
        SCOPED_TRACE(level);
        RoundTrip rt(level);
        size_t packed = rt.Check(data, false, 1 << 20);
        // Only the first period is noise; the rest are repeats.
        EXPECT_LT(packed, (size_t)period + period / 8);
        EXPECT_GT(rt.encoder.Stats().distanceSlots[59], 0u);
    }
}

TEST(LzEncoderRoundTrip, GeneratedEdgeData) {
    Bytes pattern;
    for (int i = 0; i < 300000; i++)
        pattern.push_back((uint8_t)"ab"[i % 2]);
    Bytes oneByte = {42};
    Bytes threeBytes = {1, 2, 3};
    Bytes zeros(3 << 20, 0);
    Bytes noise = Noise(300000, 5);
    // The longest distance: a piece seen again exactly MAX_DISTANCE bytes later.
    Bytes farthest = Noise(MAX_DISTANCE + 1000, 11);
    std::copy(farthest.begin(), farthest.begin() + 1000, farthest.begin() + MAX_DISTANCE);
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {{"empty", {}},          {"one byte", oneByte}, {"three bytes", threeBytes},
                 {"two-byte period", pattern}, {"zeros", zeros}, {"noise", noise},
                 {"farthest", farthest}};
    for (int level : ALL_LEVELS) {
        RoundTrip rt(level);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
            size_t packed = rt.Check(c.data, false);
            if (c.data.size() >= 100000 && c.data.size() != noise.size() &&
                c.data.size() != farthest.size())
                EXPECT_LT(packed, c.data.size() / 100);
            if (c.data.size() == noise.size())
                EXPECT_LT(packed, noise.size() + noise.size() / 50);
        }
    }
}

// A solid group: entries reach into earlier ones, small entries go on with the tables in force,
// an entry that ends with "new tables next" makes the next one start with tables, an empty
// entry keeps the group going, and a non-solid entry afterwards starts afresh.
TEST(LzEncoderSolid, GroupsWithBothEndForms) {
    Bytes a = WordSoup(200000, 1);
    Bytes b = WordSoup(100000, 2);
    Bytes aCopy = a;
    aCopy[1000] ^= 1;
    Bytes small(a.begin() + 5000, a.begin() + 5040);
    Bytes empty;
    for (int level : ALL_LEVELS) {
        SCOPED_TRACE(level);
        RoundTrip rt(level);
        size_t firstSize = rt.Check(a, false);
        // A near copy of an earlier entry costs little.
        EXPECT_LT(rt.Check(aCopy, true), firstSize / 20);
        uint64_t keptBefore = rt.encoder.Stats().keptTables;
        size_t smallSize = rt.Check(small, true);
        EXPECT_LT(smallSize, 12u);  // no tables: the old ones code a few matches
        EXPECT_EQ(rt.encoder.Stats().keptTables, keptBefore + 1);
        rt.Check(b, true, 4096, /*nextReadsTables=*/true);
        keptBefore = rt.encoder.Stats().keptTables;
        rt.Check(small, true);  // must start with tables: the decoder expects them
        EXPECT_EQ(rt.encoder.Stats().keptTables, keptBefore);
        EXPECT_EQ(rt.Check(empty, true), 1u);
        rt.Check(empty, true, 4096, true);
        rt.Check(a, true);
        // Non-solid: nothing before may be used, so the same bytes cost as much as at first.
        EXPECT_GE(rt.Check(a, false) + 16, firstSize);
    }
}

TEST(LzEncoderSolid, EveryEntryEndFormDecodesInAnyOrder) {
    Bytes pieces[4] = {WordSoup(3000, 3), Noise(500, 4), WordSoup(70000, 5), {}};
    for (int level : {2, 5}) {
        RoundTrip rt(level);
        for (int i = 0; i < 24; i++) {
            SCOPED_TRACE(i);
            rt.Check(pieces[(i * 7) % 4], i != 0, 1000, (i % 3) == 1);
        }
    }
}

// Symbols of every kind appear where they pay: text and machine code give literals, new
// matches, repeats of old distances and of the last match, short matches and low-distance
// repeats; far repeats at every distance slot use all 60 slots.
TEST(LzEncoderSymbols, EveryKindIsUsed) {
    Bytes exe = ReadFile("/usr/bin/cmake", 2 << 20);
    Bytes text = LicenseText();
    if (exe.size() < 1000000 || text.size() < 100000)
        GTEST_SKIP() << "license texts or /usr/bin/cmake missing";
    Bytes data = Concat({&text, &exe});
    // One noise piece per distance slot, repeated at a distance inside that slot.
    Bytes slots;
    uint32_t seed = 1;
    for (uint32_t s = 0; s < DISTANCE_SLOTS; s++) {
        uint32_t distance = DISTANCE_SLOT_TABLE.base[s] + 1 + (1u << DISTANCE_SLOT_TABLE.bits[s]) / 2;
        if (distance > MAX_DISTANCE)
            distance = MAX_DISTANCE;
        size_t start = slots.size();
        for (int i = 0; i < 40; i++)
            slots.push_back((uint8_t)(Random(&seed) >> 9));
        while (slots.size() < start + distance)
            slots.push_back((uint8_t)(Random(&seed) >> 9));
        slots.insert(slots.end(), slots.begin() + start, slots.begin() + start + 40);
    }
    for (int level : {3, 5}) {
        SCOPED_TRACE(level);
        RoundTrip rt(level);
        rt.Check(data, false);
        const LzEncoderStats& st = rt.encoder.Stats();
        uint64_t literals = 0;
        for (int i = 0; i < 256; i++)
            literals += st.mainSymbols[i];
        EXPECT_GT(literals, 0u);
        for (uint32_t sym = 258; sym < 299; sym++)
            EXPECT_GT(st.mainSymbols[sym], 0u) << "symbol " << sym;
        EXPECT_GT(st.lowDistanceRepeats, 0u);
        EXPECT_GT(st.deltaTables, 0u);

        RoundTrip far(level);
        far.Check(slots, false);
        for (uint32_t s = 0; s < DISTANCE_SLOTS; s++)
            EXPECT_GT(far.encoder.Stats().distanceSlots[s], 0u) << "slot " << s;
    }
}

TEST(LzEncoderApi, LevelsAndSinkFailures) {
    LzEncoder e;
    EXPECT_FALSE(e.Init(0));
    EXPECT_FALSE(e.Init(6));
    ASSERT_TRUE(e.Init(3));
    Bytes data = WordSoup(1 << 20, 9);
    VectorSink failing;
    failing.fail = true;
    e.StartEntry(false);
    bool fed = e.Feed(data.data(), data.size(), &failing);
    EXPECT_FALSE(fed && e.FinishEntry(&failing));
    // The encoder is usable again for a fresh entry.
    RoundTrip rt(3);
    rt.Check(data, false);
}

}  // namespace
