// Damaged packed data must end the entry (or give wrong bytes) without reading or writing
// outside any buffer: truncated streams, flipped bits, random bytes, failing reads. Run
// under the sanitizer build, these catch out-of-bounds accesses in every decoding path.
#include <gtest/gtest.h>

#include "unit/unpack_lz_archive_walker.h"
#include "unit/unpack_lz_stream_writer.h"

using namespace lztest;

namespace {

uint32_t Random(uint32_t* state) {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

// A stream with every symbol kind, table changes and a filter record.
std::vector<uint8_t> RichStream(std::vector<uint8_t>* expected) {
    LzStreamWriter w;
    w.Tables(UniformLengths());
    uint32_t seed = 11;
    for (int i = 0; i < 300; i++)
        w.Literal((uint8_t)Random(&seed));
    w.Match(20, 7);
    w.Match(30, 0x2100);  // before the start: the window's old contents
    w.RepeatLast();
    w.RepeatOld(1, 12);
    w.ShortMatch(100);
    w.Match(9, 0x1235);
    w.Match(9, 0x1245, true);
    w.Match(9, 0x1255);
    // A filter record: new program 0, block at +0 of 64 bytes, a program whose checksum fails.
    w.FilterRecord(0x80 | 0x20, {0x04, 0x00, 0x40, 0x00, 0x80, 0x02, 0x55, 0x01});
    std::vector<uint8_t> other = UniformLengths();
    other[5] = 3;
    w.NewTables(other, true);
    for (int i = 0; i < 200; i++)
        w.Literal((uint8_t)Random(&seed));
    w.EndEntry();
    if (expected != nullptr)
        *expected = w.expected;
    return w.Packed();
}

TEST(LzDamaged, TruncatedAtEveryLength) {
    std::vector<uint8_t> packed = RichStream(nullptr);
    for (size_t n = 0; n < packed.size(); n++) {
        std::vector<uint8_t> cut(packed.begin(), packed.begin() + (long)n);
        std::vector<uint8_t> out = DecodeOne(cut, 4096);
        EXPECT_LE(out.size(), 4096u);
    }
}

TEST(LzDamaged, FlippedBits) {
    std::vector<uint8_t> packed = RichStream(nullptr);
    uint32_t seed = 99;
    for (int round = 0; round < 600; round++) {
        std::vector<uint8_t> bad = packed;
        int flips = 1 + (int)(Random(&seed) % 4);
        for (int k = 0; k < flips; k++)
            bad[Random(&seed) % bad.size()] ^= (uint8_t)(1u << (Random(&seed) % 8));
        DecodeOne(bad, 1 << 16);
    }
}

// Random bytes, also as solid continuations of each other, and with the PPM flag set so that
// PPM block headers get random parameters.
TEST(LzDamaged, RandomBytes) {
    uint32_t seed = 5;
    VectorIo io;
    LzDecoder decoder(&io);
    decoder.AttachWindow(nullptr);
    for (int round = 0; round < 300; round++) {
        std::vector<uint8_t> junk(1 + Random(&seed) % 3000);
        for (uint8_t& b : junk)
            b = (uint8_t)Random(&seed);
        if (round % 3 == 0)
            junk[0] &= 0x7F;  // an LZ block header
        else if (round % 3 == 1)
            junk[0] = (uint8_t)(0x80 | (junk[0] & 0x5F));  // a PPM header, small heap
        if (junk.size() > 1 && round % 3 == 1)
            junk[1] &= 0x03;
        io.StartEntry(junk);
        decoder.outputLimit = 1 << 16;
        decoder.Unpack(29, round % 2 == 1);
        EXPECT_LE(io.out.size(), (size_t)(1 << 16));
    }
}

// Real entries with filter records (programs, user data) and PPM blocks, damaged, decoded as
// solid groups.
TEST(LzDamaged, FlippedBitsInFilterAndPpmEntries) {
    uint32_t seed = 1234;
    int entries = 0;
    for (const char* group : {"filters", "ppm", "lz"}) {
        for (const std::vector<Entry>& archive : GroupArchives(group)) {
            VectorIo io;
            LzDecoder decoder(&io);
            decoder.AttachWindow(nullptr);
            for (int round = 0; round < 12; round++) {
                for (const Entry& e : archive) {
                    std::vector<uint8_t> bad = e.packed;
                    if (bad.empty())
                        continue;
                    int flips = 1 + (int)(Random(&seed) % 3);
                    for (int k = 0; k < flips; k++)
                        bad[Random(&seed) % bad.size()] ^= (uint8_t)(1u << (Random(&seed) % 8));
                    io.StartEntry(bad);
                    decoder.outputLimit = (int64_t)e.unpackedSize;
                    decoder.Unpack(e.unpackVersion, (e.flags & 0x10) != 0);
                    entries++;
                }
            }
        }
    }
    if (entries == 0)
        GTEST_SKIP() << "no conformance fixtures";
}

// A failing read stops decoding at the next refill; what was decoded before is written.
TEST(LzDamaged, ReadFailureEndsTheEntry) {
    LzStreamWriter w;
    w.Tables(UniformLengths());
    uint32_t seed = 3;
    for (int i = 0; i < 100000; i++)
        w.Literal((uint8_t)Random(&seed));
    w.EndEntry();
    VectorIo io;
    io.maxChunk = 16384;
    io.failAt = 16384;
    io.StartEntry(w.Packed());
    LzDecoder decoder(&io);
    decoder.AttachWindow(nullptr);
    decoder.outputLimit = 1 << 20;
    decoder.Unpack(29, false);
    ASSERT_GT(io.out.size(), 10000u);
    ASSERT_LT(io.out.size(), 16384u);
    EXPECT_TRUE(std::equal(io.out.begin(), io.out.end(), w.expected.begin()));

    // Failing before any byte: nothing at all.
    io.failAt = 0;
    io.StartEntry(w.Packed());
    decoder.Unpack(29, false);
    EXPECT_TRUE(io.out.empty());
}

}  // namespace
