// LZ encoder round trips through the real decoder: files of this machine and generated data at
// every level, input fed in odd chunk sizes, data past the 4 MiB window, empty entries, solid
// groups ending with both end-of-entry forms, and the longest-match limit the decoder needs.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "pack_lz_round_trip.h"

namespace {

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

// Words from a vocabulary of made-up words with random separators: text-like, compressible,
// not periodic.
Bytes WordSoup(size_t size, uint32_t seed) {
    static const char* const SYLLABLES[] = {"pa", "ck", "er", "win", "dow", "ma", "tch", "ta",
                                            "ble", "en", "try", "so", "lid", "blo", "di", "st"};
    std::vector<std::string> words;
    uint32_t w = 12345;
    for (int i = 0; i < 500; i++) {
        std::string word;
        for (uint32_t k = 1 + Random(&w) % 4; k > 0; k--)
            word += SYLLABLES[Random(&w) % 16];
        words.push_back(word);
    }
    Bytes out;
    while (out.size() < size) {
        // Common words far more often than rare ones, as in real text.
        uint32_t r = Random(&seed);
        const std::string& word = words[(r % 500) * ((r >> 9) % 500) / 500];
        out.insert(out.end(), word.begin(), word.end());
        out.push_back(Random(&seed) % 9 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

// A dozen words only: every few bytes have been seen many times, followed by all sorts.
Bytes FewWords(size_t size, uint32_t seed) {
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

// Zeros with a piece of noise every `spacing` bytes: the pieces can only be matched where they
// were seen before, the zeros cost next to nothing.
Bytes SparseNoise(size_t size, size_t spacing, size_t piece, uint32_t seed) {
    Bytes out(size, 0);
    for (size_t at = 0; at < size; at += spacing)
        for (size_t i = at; i < at + piece && i < size; i++)
            out[i] = (uint8_t)(Random(&seed) >> 11);
    return out;
}

const int ALL_LEVELS[] = {1, 2, 3, 4, 5};

TEST(LzEncoderRoundTrip, FilesOfThisMachineAtEveryLevel) {
    Bytes text = LicenseText();
    Bytes exe = ReadFile("/usr/bin/cmake", 1 << 20);
    if (text.size() < 100000 || exe.size() < (1 << 20))
        GTEST_SKIP() << "license texts or /usr/bin/cmake missing";
    Bytes zeros(70000, 0);
    Bytes mixed = Concat({&text, &zeros, &exe, &text});
    struct Case {
        const char* name;
        const Bytes* data;
        double bound;  // packed size at most this share of the input
    } cases[] = {{"text", &text, 0.32}, {"executable", &exe, 0.55}, {"mixed", &mixed, 0.45}};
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

// One period of sparse noise repeated, the period just inside the window: the pieces are
// matched only at the far distance, two bytes longer than coded, and the 12 MiB make the
// encoder's buffer slide while the decoder's window wraps.
TEST(LzEncoderRoundTrip, FarMatchesAcrossBufferSlides) {
    const uint32_t period = WINDOW_SIZE - 4096;
    Bytes one = SparseNoise(period, 65536, 2048, 3);
    Bytes data;
    while (data.size() < (12u << 20))
        data.insert(data.end(), one.begin(), one.end());
    for (int level : ALL_LEVELS) {
        SCOPED_TRACE(level);
        RoundTrip rt(level);
        size_t packed = rt.Check(data, false, 1 << 20);
        // The noise of the first period, and little for the repeats.
        EXPECT_LT(packed, (size_t)(period / 65536 + 1) * 2048 * 12 / 10);
        EXPECT_GT(rt.encoder.Stats().distanceSlots[59], 0u);
    }
}

TEST(LzEncoderRoundTrip, GeneratedEdgeData) {
    Bytes period2;
    for (int i = 0; i < 300000; i++)
        period2.push_back((uint8_t)"ab"[i % 2]);
    // A piece seen again exactly MAX_DISTANCE bytes later, the farthest a match reaches.
    Bytes farthest = SparseNoise(MAX_DISTANCE + 1000, MAX_DISTANCE, 1000, 11);
    std::copy(farthest.begin(), farthest.begin() + 1000, farthest.begin() + MAX_DISTANCE);
    struct Case {
        const char* name;
        Bytes data;
        size_t bound;  // packed size at most
    } cases[] = {
        {"empty", {}, 40},
        {"one byte", {42}, 40},
        {"three bytes", {1, 2, 3}, 40},
        {"two-byte period", period2, 3000},
        {"zeros", Bytes(3 << 20, 0), 30000},
        {"noise", Noise(300000, 5), 300000 + 3000},
        {"farthest", farthest, 1100 + 20000},
    };
    for (int level : ALL_LEVELS) {
        RoundTrip rt(level);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
            EXPECT_LE(rt.Check(c.data, false), c.bound);
        }
        EXPECT_GT(rt.encoder.Stats().distanceSlots[59], 0u);
    }
}

// A solid group: entries reach into earlier ones, small entries may go on with the tables in
// force, an entry that ends with "new tables next" makes the next one start with tables, empty
// entries keep the group going, and a non-solid entry afterwards starts afresh.
TEST(LzEncoderSolid, GroupsWithBothEndForms) {
    Bytes a = WordSoup(200000, 1);
    Bytes b = WordSoup(100000, 2);
    Bytes aCopy = a;
    aCopy[1000] ^= 1;
    Bytes small = WordSoup(300, 3);
    Bytes empty;
    for (int level : ALL_LEVELS) {
        SCOPED_TRACE(level);
        RoundTrip rt(level);
        Bytes first = rt.Pack(a, false, 65536);
        ASSERT_TRUE(SameBytes(rt.Unpack(first, false, a.size()), a));
        EXPECT_LT(rt.Check(aCopy, true), first.size() / 10);
        rt.Check(b, true);
        rt.Check(small, true);
        // A few hundred bytes of the same kind of text fit b's tables (the fastest level
        // matches so much that its last tables may lack some literal).
        uint64_t kept = rt.encoder.Stats().keptTables;
        EXPECT_EQ(kept, level >= 2 ? 1u : kept);
        rt.Check(b, true, 4096, /*nextReadsTables=*/true);
        rt.Check(small, true);  // must bring tables: the decoder reads them first
        EXPECT_EQ(rt.encoder.Stats().keptTables, kept);
        EXPECT_LE(rt.Check(empty, true), 3u);
        rt.Check(empty, true, 4096, true);
        rt.Check(empty, true);
        rt.Check(a, true);
        // Non-solid: nothing from before counts, so the output is that of the first time.
        Bytes again = rt.Pack(a, false, 65536);
        EXPECT_TRUE(again == first);
        EXPECT_TRUE(SameBytes(rt.Unpack(again, false, a.size()), a));
    }
}

// Each entry's last positions enter the match finder before the bytes after them exist; the
// next entry must not trust what they were compared with.
TEST(LzEncoderSolid, ManySmallEntries) {
    Bytes text = FewWords(200000, 21);
    for (int level : {1, 3, 5}) {
        SCOPED_TRACE(level);
        RoundTrip rt(level);
        for (size_t at = 0; at + 300 <= text.size(); at += 300) {
            Bytes entry(text.begin() + at, text.begin() + at + 100 + (at * 7) % 201);
            rt.Check(entry, at != 0, 1000, (at / 300) % 5 == 4);
        }
    }
}

TEST(LzEncoderSolid, EntryEndFormsInAnyOrder) {
    Bytes pieces[4] = {WordSoup(3000, 3), Noise(500, 4), WordSoup(70000, 5), {}};
    for (int level : {2, 5}) {
        RoundTrip rt(level);
        for (int i = 0; i < 24; i++) {
            SCOPED_TRACE(i);
            rt.Check(pieces[(i * 7) % 4], i != 0, 1000, (i % 3) == 1);
        }
    }
}

// A noise piece per distance slot, repeated at a distance inside that slot; zeros between.
Bytes OneMatchPerDistanceSlot() {
    Bytes out;
    uint32_t seed = 1;
    // Far slots first, laid over one stretch of zeros: piece s sits `distance` before its copy.
    const uint32_t FIRST_FAR = 34;
    uint32_t farSpan = DISTANCE_SLOT_TABLE.base[DISTANCE_SLOTS - 1] + 0x20000;
    out.assign(farSpan + 64 * DISTANCE_SLOTS, 0);
    for (uint32_t s = FIRST_FAR; s < DISTANCE_SLOTS; s++) {
        uint32_t distance = DISTANCE_SLOT_TABLE.base[s] + 1 + (1u << DISTANCE_SLOT_TABLE.bits[s]) / 2;
        size_t copy = farSpan + 64 * s;
        for (size_t i = 0; i < 40; i++) {
            out[copy - distance + i] = (uint8_t)(Random(&seed) >> 9);
            out[copy + i] = out[copy - distance + i];
        }
    }
    // Near slots one after another: piece, zeros, piece (overlapping for the shortest).
    for (uint32_t s = 0; s < FIRST_FAR; s++) {
        uint32_t distance = DISTANCE_SLOT_TABLE.base[s] + 1 + (1u << DISTANCE_SLOT_TABLE.bits[s]) / 2;
        size_t start = out.size();
        for (uint32_t i = 0; i < 40 && i < distance; i++)
            out.push_back((uint8_t)(Random(&seed) >> 9));
        out.resize(start + distance, 0);
        for (size_t i = 0; i < 40; i++)
            out.push_back(out[start + i]);
        out.resize(out.size() + 64, 0);
    }
    return out;
}

// 16-byte records, each 12 bytes of an earlier record and 4 new ones: every match distance is a
// multiple of 16, so the low 4 bits of long distances repeat.
Bytes Records(size_t count, uint32_t seed) {
    Bytes out;
    for (size_t r = 0; r < count; r++) {
        size_t back = r >= 600 ? 3 + Random(&seed) % 500 : 0;
        for (int i = 0; i < 12; i++)
            out.push_back(back ? out[out.size() - 16 * back] : (uint8_t)(Random(&seed) >> 9));
        for (int i = 0; i < 4; i++)
            out.push_back((uint8_t)(Random(&seed) >> 9));
    }
    return out;
}

// Symbols of every kind appear where they pay: text and machine code give literals, new
// matches, repeats of old distances and of the last match and short matches; records give
// low-distance repeats; the constructed data uses all 60 distance slots.
TEST(LzEncoderSymbols, EveryKindIsUsed) {
    Bytes exe = ReadFile("/usr/bin/cmake", 1 << 20);
    Bytes text = LicenseText();
    if (exe.size() < (1 << 20) || text.size() < 100000)
        GTEST_SKIP() << "license texts or /usr/bin/cmake missing";
    Bytes data = Concat({&text, &exe});
    RoundTrip rt(5);
    rt.Check(data, false);
    const LzEncoderStats& st = rt.encoder.Stats();
    uint64_t literals = 0;
    for (int i = 0; i < 256; i++)
        literals += st.mainSymbols[i];
    EXPECT_GT(literals, 0u);
    for (uint32_t sym = SYMBOL_REPEAT_LAST; sym < (uint32_t)MAIN_SYMBOLS; sym++)
        EXPECT_GT(st.mainSymbols[sym], 0u) << "symbol " << sym;
    EXPECT_GT(st.deltaTables, 0u);

    Bytes records = Records(20000, 17);
    for (int level : {3, 5}) {
        SCOPED_TRACE(level);
        RoundTrip rt2(level);
        rt2.Check(records, false);
        EXPECT_GT(rt2.encoder.Stats().lowDistanceRepeats, 0u);
    }

    Bytes slots = OneMatchPerDistanceSlot();
    for (int level : {1, 5}) {
        SCOPED_TRACE(level);
        RoundTrip far(level);
        far.Check(slots, false);
        for (uint32_t s = 0; s < (uint32_t)DISTANCE_SLOTS; s++)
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
}

}  // namespace
