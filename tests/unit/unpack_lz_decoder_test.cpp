// LZ decoding of hand-built streams: each symbol kind, distance slots and length adjustments,
// distance history, the window wrap, table headers with their run codes, solid groups with
// both end-of-entry modes, the unpacked-size cut and input handed out in small pieces, codes
// longer than the quick tables.
#include <gtest/gtest.h>

#include "unit/unpack_lz_stream_writer.h"

using namespace lztest;

namespace {

uint32_t Random(uint32_t* state) {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

testing::AssertionResult SameBytes(const std::vector<uint8_t>& got,
                                   const std::vector<uint8_t>& want) {
    size_t n = got.size() < want.size() ? got.size() : want.size();
    for (size_t i = 0; i < n; i++)
        if (got[i] != want[i])
            return testing::AssertionFailure()
                   << "first difference at byte " << i << ": " << (int)got[i] << " instead of "
                   << (int)want[i];
    if (got.size() != want.size())
        return testing::AssertionFailure()
               << got.size() << " bytes instead of " << want.size();
    return testing::AssertionSuccess();
}

void RandomLiterals(LzStreamWriter& w, size_t count, uint32_t seed) {
    for (size_t i = 0; i < count; i++)
        w.Literal((uint8_t)(Random(&seed) >> 7));
}

// A decoder with its own window, fed by io.
struct Session {
    Session() : decoder(&io) { decoder.AttachWindow(nullptr); }
    std::vector<uint8_t> Entry(const std::vector<uint8_t>& packed, bool solid,
                               int64_t limit = 1 << 30) {
        io.StartEntry(packed);
        decoder.outputLimit = limit;
        decoder.Unpack(29, solid);
        return io.out;
    }
    VectorIo io;
    LzDecoder decoder;
};

TEST(LzDecoder, LiteralsAndEveryMatchKind) {
    LzStreamWriter w;
    w.Tables(UniformLengths());
    for (int b = 0; b < 256; b++)
        w.Literal((uint8_t)b);
    w.Literals("abcdefgh");
    w.Match(10, 1);       // overlapping: repeats the previous byte
    w.Match(7, 3);        // overlapping with a longer period
    w.Match(258, 270);    // longest plain length
    w.RepeatLast();
    w.ShortMatch(1);
    w.ShortMatch(256);    // longest short distance
    w.RepeatOld(1, 2);    // shortest repeat length
    w.RepeatOld(0, 257);  // longest repeat length
    w.EndEntry();
    // Whole, and in pieces (as a stream delivers it across volumes) so that refills land
    // elsewhere.
    for (size_t chunk : {(size_t)-1, (size_t)300, (size_t)301, (size_t)317}) {
        SCOPED_TRACE(chunk);
        EXPECT_TRUE(SameBytes(DecodeOne(w.Packed(), 1 << 20, chunk), w.expected));
    }
}

TEST(LzDecoder, RepeatLastBeforeAnyMatchDoesNothing) {
    LzStreamWriter w;
    w.Tables(UniformLengths());
    w.Literals("ab");
    w.RepeatLast();
    w.Literals("c");
    w.EndEntry();
    std::vector<uint8_t> out = DecodeOne(w.Packed(), 100);
    EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
}

// The minimum and maximum distance of every slot, after a 4 MiB history of random bytes, so
// that any wrong distance copies different bytes; the output passes the window's size.
TEST(LzDecoder, EveryDistanceSlotAtBothEnds) {
    LzStreamWriter w;
    w.Tables(UniformLengths());
    RandomLiterals(w, WINDOW_SIZE, 12345);
    for (int ds = 0; ds < DISTANCE_SLOTS; ds++) {
        uint32_t first = DISTANCE_SLOT_TABLE.base[ds] + 1;
        uint32_t last = DISTANCE_SLOT_TABLE.base[ds] + (1u << DISTANCE_SLOT_TABLE.bits[ds]);
        w.Match(6, first);
        w.Match(6, last);
    }
    w.EndEntry();
    std::vector<uint8_t> out = DecodeOne(w.Packed(), 1 << 30);
    ASSERT_GT(out.size(), (size_t)WINDOW_SIZE);
    EXPECT_TRUE(SameBytes(out, w.expected));
}

// Codes longer than the decoder's quick tables are resolved by a search, which must give the
// extra-bit count of a length or distance symbol as the quick entries do: every length slot
// and every distance slot, some with long codes, others with short ones.
TEST(LzDecoder, LongCodesOfLengthAndDistanceSymbols) {
    std::vector<uint8_t> lengths = UniformLengths();
    for (int i = 256; i < MAIN_SYMBOLS; i++)
        lengths[i] = 15;
    for (int i = 0; i < DISTANCE_SYMBOLS; i++)
        lengths[MAIN_SYMBOLS + i] = i % 2 ? 15 : 7;
    for (int i = 0; i < REPEAT_LENGTH_SYMBOLS; i++)
        lengths[TABLE_LENGTHS - REPEAT_LENGTH_SYMBOLS + i] = i % 2 ? 15 : 5;
    LzStreamWriter w;
    w.Tables(lengths);
    RandomLiterals(w, WINDOW_SIZE, 777);
    uint32_t seed = 5;
    for (int ds = 0; ds < DISTANCE_SLOTS; ds++) {
        uint32_t bits = DISTANCE_SLOT_TABLE.bits[ds];
        uint32_t distance = DISTANCE_SLOT_TABLE.base[ds] + 1 + (Random(&seed) & ((1u << bits) - 1));
        uint32_t longer = (distance >= 0x2000) + (distance >= 0x40000);
        for (int slot = 0; slot < LENGTH_SLOTS; slot++) {
            uint32_t length = LENGTH_BASE[slot] + (Random(&seed) & ((1u << LENGTH_BITS[slot]) - 1));
            w.Match(length + 3 + longer, distance);
            w.Literal((uint8_t)slot);
            w.RepeatOld(slot % 4, length + 2);
        }
    }
    w.EndEntry();
    std::vector<uint8_t> out = DecodeOne(w.Packed(), 1 << 30);
    EXPECT_TRUE(SameBytes(out, w.expected));
}

// Plain matches are one byte longer from distance 0x2000 and two from 0x40000; matches on a
// remembered distance are not.
TEST(LzDecoder, LengthAdjustmentForLongDistances) {
    LzStreamWriter w;
    w.Tables(UniformLengths());
    RandomLiterals(w, 0x50000, 7);
    struct Case {
        uint32_t distance;
        uint32_t length;  // as decoded
    } cases[] = {{0x1FFF, 3}, {0x2000, 4}, {0x2000, 259}, {0x3FFFF, 4}, {0x40000, 5}, {0x40000, 260}};
    for (const Case& c : cases)
        w.Match(c.length, c.distance);
    w.RepeatOld(0, 3);  // distance 0x40000, not lengthened
    w.RepeatLast();
    w.EndEntry();
    EXPECT_TRUE(SameBytes(DecodeOne(w.Packed(), 1 << 30), w.expected));
}

TEST(LzDecoder, OldDistancesMoveToTheFront) {
    Session s;
    LzStreamWriter w;
    w.Tables(UniformLengths());
    RandomLiterals(w, 1000, 99);
    w.Match(4, 101);
    w.Match(4, 202);
    w.Match(4, 303);
    w.Match(4, 404);   // history: 404 303 202 101
    w.RepeatOld(2, 5);  // 202 to the front: 202 404 303 101
    w.ShortMatch(50);   // 50 202 404 303
    w.RepeatOld(3, 6);  // 303: 303 50 202 404
    w.RepeatOld(1, 7);  // 50: 50 303 202 404
    w.EndEntry();
    EXPECT_TRUE(SameBytes(s.Entry(w.Packed(), false), w.expected));
    uint32_t want[4] = {50, 303, 202, 404};
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(s.decoder.oldDistances[k], want[k]) << k;
    EXPECT_EQ(s.decoder.lastDistance, 50u);
    EXPECT_EQ(s.decoder.lastLength, 7u);
}

// Low-distance symbol 16 repeats the previous low bits for it and the next 15 long distances;
// short distances in between do not use them up.
TEST(LzDecoder, LowDistanceRepeatCode) {
    LzStreamWriter w;
    w.Tables(UniformLengths());
    RandomLiterals(w, 70000, 5);
    w.Match(5, 0x1235);  // low bits 4 (distance - 1 = 0x1234)
    for (int i = 0; i < 16; i++) {
        w.Match(5, 0x1005 + 0x100 * (uint32_t)i, i == 0);
        w.Match(3, 9);  // slot <= 9: no low bits
    }
    w.Match(5, 0x2347);  // low bits sent again: 6
    w.EndEntry();
    EXPECT_TRUE(SameBytes(DecodeOne(w.Packed(), 1 << 30), w.expected));
}

TEST(LzDecoder, MatchesAcrossTheWindowEnd) {
    LzStreamWriter w;
    w.Tables(UniformLengths());
    RandomLiterals(w, WINDOW_SIZE - 3, 77);
    w.Match(10, 1000);   // the destination wraps
    w.Match(20, 12);     // the source wraps
    w.Match(258, 4000);  // both stay clear of the end again
    w.Match(40, WINDOW_SIZE);
    w.EndEntry();
    EXPECT_TRUE(SameBytes(DecodeOne(w.Packed(), 1 << 30), w.expected));
}

// ---------------------------------------------------------------- table headers

TEST(LzDecoder, DeltaTablesAndNewTablesInsideAnEntry) {
    std::vector<uint8_t> second = UniformLengths();
    for (int i = 0; i < 64; i++)
        second[i] = 10;  // some literals longer, others shorter
    for (int i = 64; i < 128; i++)
        second[i] = 8;
    LzStreamWriter w;
    w.Tables(UniformLengths());
    w.Literals("first block ");
    w.Match(5, 6);
    w.NewTables(second, true);  // deltas against the first tables
    w.Literals("second block ");
    w.Match(6, 13);
    w.NewTables(UniformLengths(), false);
    w.Literals("third");
    w.EndEntry();
    EXPECT_TRUE(SameBytes(DecodeOne(w.Packed(), 1000), w.expected));
}

// A 15 in the 20-entry list is sent as 15 followed by a zero nibble; a zero run that would
// pass the list's end stops there.
TEST(LzDecoder, LengthCodeListEscapes) {
    LzStreamWriter w;
    w.bits.Put(0, 2);
    uint8_t bitLength[LENGTH_CODE_SYMBOLS];
    for (int i = 0; i < 10; i++)
        bitLength[i] = 4;  // codes 0..9, enough for the deltas 9, 6 and 5
    bitLength[1] = 15;     // the one long code, used for a delta of 1
    for (int i = 10; i < 20; i++)
        bitLength[i] = 0;
    for (int i = 0; i < 10; i++) {
        w.bits.Put(bitLength[i], 4);
        if (bitLength[i] == 15)
            w.bits.Put(0, 4);
    }
    w.bits.Put(15, 4);
    w.bits.Put(15, 4);  // 17 zeros from index 10: stops at 20
    w.lengthCode.Build(bitLength, LENGTH_CODE_SYMBOLS);
    std::vector<uint8_t> lengths = UniformLengths();
    lengths[MAIN_SYMBOLS + DISTANCE_SYMBOLS + 16] = 1;  // sent with the 15-bit code
    for (int i = 0; i < TABLE_LENGTHS; i++)
        w.lengthCode.Write(w.bits, lengths[i]);
    w.UseLengths(lengths.data());
    w.Literals("\x01\x01 escapes");
    w.Literal(0);
    w.EndEntry();
    EXPECT_TRUE(SameBytes(DecodeOne(w.Packed(), 1000), w.expected));
}

// Run codes 16-19 of the 404-entry list; a run that would pass its end stops at 404.
TEST(LzDecoder, LengthRunsStopAtTheListEnd) {
    for (uint32_t lastCode : {17u, 19u}) {  // repeat the previous length, or zeros
        SCOPED_TRACE(lastCode);
        LzStreamWriter w;
        w.bits.Put(0, 2);
        uint8_t bitLength[LENGTH_CODE_SYMBOLS];
        memset(bitLength, 5, sizeof(bitLength));
        w.WriteLengthCodeList(bitLength);
        w.lengthCode.Build(bitLength, LENGTH_CODE_SYMBOLS);
        auto run = [&](uint32_t code, uint32_t count) {
            w.lengthCode.Write(w.bits, code);
            if (code == 16 || code == 18)
                w.bits.Put(count - 3, 3);
            else
                w.bits.Put(count - 11, 7);
        };
        w.lengthCode.Write(w.bits, 9);  // main: 9, then 298 repeats of it
        run(17, 138);
        run(17, 138);
        run(17, 12);
        run(16, 10);
        w.lengthCode.Write(w.bits, 6);  // distances: 6, then 59 repeats
        run(17, 59);
        w.lengthCode.Write(w.bits, 5);  // low distances: 5, then 138 asked for, 44 left
        run(lastCode, 138);
        std::vector<uint8_t> lengths(TABLE_LENGTHS, 0);
        for (int k = 0; k < MAIN_SYMBOLS; k++)
            lengths[k] = 9;
        for (int k = 0; k < DISTANCE_SYMBOLS; k++)
            lengths[MAIN_SYMBOLS + k] = 6;
        for (int k = MAIN_SYMBOLS + DISTANCE_SYMBOLS; k < TABLE_LENGTHS; k++)
            lengths[k] = lastCode == 17 ? 5 : 0;
        lengths[MAIN_SYMBOLS + DISTANCE_SYMBOLS] = 5;
        w.UseLengths(lengths.data());
        w.Literals("runs");
        w.Match(4, 2);
        if (lastCode == 17)
            w.RepeatOld(0, 9);
        w.EndEntry();
        EXPECT_TRUE(SameBytes(DecodeOne(w.Packed(), 1000), w.expected));
    }
}

TEST(LzDecoder, RepeatRunAtTheFirstLengthIsRefused) {
    LzStreamWriter w;
    w.bits.Put(0, 2);
    uint8_t bitLength[LENGTH_CODE_SYMBOLS];
    memset(bitLength, 5, sizeof(bitLength));
    w.WriteLengthCodeList(bitLength);
    w.lengthCode.Build(bitLength, LENGTH_CODE_SYMBOLS);
    w.lengthCode.Write(w.bits, 16);
    w.bits.Put(7, 3);
    EXPECT_TRUE(DecodeOne(w.Packed(200), 1000).empty());
}

// ---------------------------------------------------------------- entries and solid groups

// Entries ending with 00 leave the tables to the next solid entry, which decodes symbols at
// once and reaches back into the earlier entries' bytes and distances; 01 makes the next
// solid entry read new tables first. A non-solid entry starts afresh.
TEST(LzDecoder, SolidGroupWithBothEndModes) {
    Session s;
    LzStreamWriter w;
    w.Tables(UniformLengths());
    w.Literals("the first entry of the group ");
    w.Match(9, 10);
    w.EndEntry(false);
    std::vector<uint8_t> first = w.Packed();
    size_t firstSize = w.expected.size();
    EXPECT_TRUE(SameBytes(s.Entry(first, false), w.expected));

    LzStreamWriter w2 = w;  // same tables and history
    w2.bits = BitWriter();
    w2.RepeatLast();
    w2.Match(12, 30);
    w2.Literals(" second");
    w2.EndEntry(true);
    std::vector<uint8_t> want2(w2.expected.begin() + (long)firstSize, w2.expected.end());
    EXPECT_TRUE(SameBytes(s.Entry(w2.Packed(), true), want2));
    EXPECT_FALSE(s.decoder.tablesRead);

    LzStreamWriter w3 = w2;
    w3.bits = BitWriter();
    std::vector<uint8_t> other = UniformLengths();
    other['x'] = 4;
    w3.Tables(other);
    w3.Literals("xxx third");
    w3.RepeatOld(1, 5);
    w3.EndEntry(false);
    size_t secondEnd = w2.expected.size();
    std::vector<uint8_t> want3(w3.expected.begin() + (long)secondEnd, w3.expected.end());
    EXPECT_TRUE(SameBytes(s.Entry(w3.Packed(), true), want3));
    EXPECT_TRUE(s.decoder.tablesRead);

    // Non-solid: decodes like a fresh decoder would.
    LzStreamWriter fresh;
    fresh.Tables(UniformLengths());
    fresh.Literals("alone");
    fresh.RepeatLast();
    fresh.Match(3, 2);
    fresh.EndEntry();
    EXPECT_TRUE(SameBytes(s.Entry(fresh.Packed(), false), fresh.expected));
}

TEST(LzDecoder, OutputStopsAtTheUnpackedSize) {
    LzStreamWriter w;
    w.Tables(UniformLengths());
    RandomLiterals(w, 100, 3);
    w.Match(258, 100);
    w.Match(258, 50);
    w.EndEntry();
    std::vector<uint8_t> cut(w.expected.begin(), w.expected.begin() + 300);
    EXPECT_TRUE(SameBytes(DecodeOne(w.Packed(), 300), cut));
    EXPECT_TRUE(DecodeOne(w.Packed(), 0).empty());
}

// Output longer than the limit ends the entry at the first flush past it, without decoding the
// rest of the input.
TEST(LzDecoder, DecodingEndsOnceFlushedPastTheLimit) {
    Session s;
    LzStreamWriter w;
    w.Tables(UniformLengths());
    RandomLiterals(w, 256, 1);
    for (int i = 0; i < 30000; i++)
        w.Match(258, 256);
    w.EndEntry();
    s.io.maxChunk = 4096;
    std::vector<uint8_t> out = s.Entry(w.Packed(), false, 5000);
    EXPECT_TRUE(SameBytes(out, std::vector<uint8_t>(w.expected.begin(), w.expected.begin() + 5000)));
    EXPECT_GT(s.decoder.outputWritten, 5000);
    EXPECT_LT(s.io.pos, s.io.packed.size());
}

TEST(LzDecoder, OtherVersionsProduceNothing) {
    LzStreamWriter w;
    w.Tables(UniformLengths());
    w.Literals("x");
    w.EndEntry();
    for (int version : {15, 20, 26, 30, 50}) {
        Session s;
        s.io.StartEntry(w.Packed());
        s.decoder.outputLimit = 100;
        s.decoder.Unpack(version, false);
        EXPECT_TRUE(s.io.out.empty()) << version;
        EXPECT_EQ(s.io.reads, 0) << version;
    }
}

// The window is written out in large pieces, not per symbol.
TEST(LzDecoder, FlushesOnlyWhenTheWindowIsNearlyFull) {
    Session s;
    LzStreamWriter w;
    w.Tables(UniformLengths());
    RandomLiterals(w, 1000, 8);
    for (int i = 0; i < 40000; i++)
        w.Match(258, 1000);  // about 10 MiB
    w.EndEntry();
    std::vector<uint8_t> out = s.Entry(w.Packed(), false, 1 << 30);
    EXPECT_TRUE(SameBytes(out, w.expected));
    EXPECT_LE(s.io.writes, 8);
}

// Where the window must be flushed: before the first symbol that finds fewer than 260 bytes
// free. Call Symbol() before writing each symbol; Ends() gives out.size() after each write
// (a flush across the window's end comes in two pieces).
struct FlushModel {
    explicit FlushModel(LzStreamWriter& w) : w(w) {}
    void Symbol() {
        unflushed += w.expected.size() - before;
        before = w.expected.size();
        if (unflushed >= WINDOW_SIZE - (FLUSH_MARGIN - 1)) {
            flushes.push_back(before);
            unflushed = 0;
        }
    }
    std::vector<size_t> Ends() {
        std::vector<size_t> ends;
        std::vector<size_t> all = flushes;
        all.push_back(w.expected.size());
        for (size_t f : all) {
            size_t wrap = (ends.empty() ? 0 : ends.back()) / WINDOW_SIZE * WINDOW_SIZE + WINDOW_SIZE;
            if (wrap < f)
                ends.push_back(wrap);
            ends.push_back(f);
        }
        return ends;
    }
    LzStreamWriter& w;
    size_t unflushed = 0, before = 0;
    std::vector<size_t> flushes;
};

// Short (8-bit) and long (15-bit) literal codes, the other symbols 8 bits.
std::vector<uint8_t> MixedLiteralLengths() {
    std::vector<uint8_t> lengths = UniformLengths();
    for (int i = 0; i < MAIN_SYMBOLS; i++)
        lengths[i] = i >= 128 && i < 256 ? 15 : 8;
    return lengths;
}

// Literal runs share refills and skip the per-symbol checks in the decoder's hot loop; the
// window must still be flushed at exactly the same symbol, and input handed out in pieces must
// never be read past. Every match kind, over more than a window's worth of output.
TEST(LzDecoder, FlushPointsAndInputPiecesWithLiteralRuns) {
    LzStreamWriter w;
    w.Tables(MixedLiteralLengths());
    FlushModel model(w);
    uint32_t seed = 11;
    while (w.expected.size() < WINDOW_SIZE + WINDOW_SIZE / 4) {
        for (uint32_t run = Random(&seed) % 9; run > 0; run--) {
            model.Symbol();
            w.Literal((uint8_t)Random(&seed));
        }
        model.Symbol();
        uint32_t kind = Random(&seed) % 8;
        uint32_t have = (uint32_t)w.expected.size();
        if (have < 300)
            w.Literal((uint8_t)Random(&seed));
        else if (kind == 0)
            w.ShortMatch(1 + Random(&seed) % 256);
        else if (kind == 1 && have >= 5000)
            w.RepeatOld((int)(Random(&seed) % 4), 2 + Random(&seed) % 255);
        else if (kind == 2 && have >= 5000)
            w.RepeatLast();
        else  // lengths from 5 on fit the adjustment for long distances
            w.Match(5 + Random(&seed) % (kind == 3 ? 250 : 30),
                    1 + Random(&seed) % (have < WINDOW_MASK ? have : WINDOW_MASK));
    }
    model.Symbol();
    w.EndEntry();
    ASSERT_EQ(model.flushes.size(), 1u);
    for (size_t piece : {(size_t)64, (size_t)4096, (size_t)-1}) {
        Session s;
        s.io.maxChunk = piece;
        std::vector<uint8_t> out = s.Entry(w.Packed(), false);
        EXPECT_TRUE(SameBytes(out, w.expected)) << piece;
        EXPECT_EQ(s.io.writeEnds, model.Ends()) << piece;
    }
}

// The flush point falls at each place of a run of literals.
TEST(LzDecoder, FlushPointInsideLiteralRuns) {
    for (uint32_t shift = 0; shift < 4; shift++) {
        LzStreamWriter w;
        w.Tables(MixedLiteralLengths());
        FlushModel model(w);
        RandomLiterals(w, 1000, shift);
        while (w.expected.size() < WINDOW_SIZE - 600) {
            model.Symbol();
            w.Match(255, 1000);
        }
        model.Symbol();
        w.Match(200 + shift, 1000);
        for (uint32_t i = 0, seed = 5; i < 700; i++) {
            model.Symbol();
            w.Literal((uint8_t)Random(&seed));
        }
        model.Symbol();
        w.EndEntry();
        Session s;
        EXPECT_TRUE(SameBytes(s.Entry(w.Packed(), false), w.expected)) << shift;
        EXPECT_EQ(s.io.writeEnds, model.Ends()) << shift;
    }
}

}  // namespace
