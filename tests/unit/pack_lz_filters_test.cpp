// Filters in the LZ encoder: which entries get which filter, and round trips through the real
// decoder of programs of this machine, generated audio and bitmaps, solid groups that reuse
// programs across entries, and blocks that wrap the decoder's window.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "pack/filter_detect.h"
#include "pack_lz_round_trip.h"
#include "unpack/standard_filters.h"

namespace {

void Put16(Bytes* b, uint32_t v) {
    b->push_back((uint8_t)v);
    b->push_back((uint8_t)(v >> 8));
}

void Put32(Bytes* b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

void PutText(Bytes* b, const char* s) {
    b->insert(b->end(), s, s + strlen(s));
}

// PCM samples: two tones and a little noise per channel (noiseOnly: nothing but noise).
Bytes Wave(uint32_t channels, uint32_t bits, uint32_t frames, bool noiseOnly, uint32_t seed) {
    uint32_t frame = channels * bits / 8;
    Bytes b;
    PutText(&b, "RIFF");
    Put32(&b, 36 + frames * frame);
    PutText(&b, "WAVEfmt ");
    Put32(&b, 16);
    Put16(&b, 1);
    Put16(&b, channels);
    Put32(&b, 44100);
    Put32(&b, 44100 * frame);
    Put16(&b, frame);
    Put16(&b, bits);
    PutText(&b, "data");
    Put32(&b, frames * frame);
    for (uint32_t i = 0; i < frames; i++) {
        for (uint32_t c = 0; c < channels; c++) {
            double v = noiseOnly ? 0 : 0.5 * sin(i * (0.01 + 0.003 * c)) + 0.2 * sin(i * 0.037);
            int32_t n = (int32_t)(Random(&seed) % 64) - 32;
            if (bits == 8) {
                b.push_back(noiseOnly ? (uint8_t)Random(&seed) : (uint8_t)(128 + v * 100 + n / 16));
            } else {
                int32_t s = noiseOnly ? (int32_t)(Random(&seed) & 0xFFFF) - 32768
                                      : (int32_t)(v * 20000) + n;
                Put16(&b, (uint32_t)s & 0xFFFF);
            }
        }
    }
    return b;
}

// A 24-bit bitmap of smooth gradients with some noise.
Bytes Bitmap(int32_t width, int32_t height, uint32_t seed) {
    Bytes b;
    uint32_t row = ((uint32_t)width * 3 + 3) & ~3u;
    PutText(&b, "BM");
    Put32(&b, 54 + row * (uint32_t)height);
    Put32(&b, 0);
    Put32(&b, 54);
    Put32(&b, 40);
    Put32(&b, (uint32_t)width);
    Put32(&b, (uint32_t)height);
    Put16(&b, 1);
    Put16(&b, 24);
    Put32(&b, 0);
    Put32(&b, row * (uint32_t)height);
    Put32(&b, 2835);
    Put32(&b, 2835);
    Put32(&b, 0);
    Put32(&b, 0);
    for (int32_t y = 0; y < height; y++) {
        uint32_t x = 0;
        for (; x < (uint32_t)width; x++) {
            uint32_t n = Random(&seed) % 5;
            b.push_back((uint8_t)(x + y + n));
            b.push_back((uint8_t)(2 * x - y + n));
            b.push_back((uint8_t)(x * y / 64 + n));
        }
        for (x *= 3; x < row; x++)
            b.push_back(0);
    }
    return b;
}

// Fixed-size records of slowly changing numbers, as in a table of measurements.
Bytes RecordTable(size_t records, uint32_t seed) {
    Bytes b;
    uint32_t time = 1000000, value = 5000;
    for (size_t i = 0; i < records; i++) {
        time += 60 + Random(&seed) % 8;
        value += Random(&seed) % 21 - 10;
        Put32(&b, (uint32_t)i);
        Put32(&b, time);
        Put16(&b, value);
        Put16(&b, value / 3 + Random(&seed) % 4);
    }
    return b;
}

Bytes ElfHeader(uint8_t data, uint16_t machine) {
    Bytes b(64, 0);
    memcpy(b.data(), "\x7F" "ELF", 4);
    b[4] = 2;
    b[5] = data;
    b[18] = (uint8_t)machine;
    b[19] = (uint8_t)(machine >> 8);
    return b;
}

Bytes PeHeader(uint16_t machine) {
    Bytes b(0x100, 0);
    b[0] = 'M';
    b[1] = 'Z';
    b[0x3C] = 0x80;
    memcpy(b.data() + 0x80, "PE\0\0", 4);
    b[0x84] = (uint8_t)machine;
    b[0x85] = (uint8_t)(machine >> 8);
    return b;
}

Bytes Program() {
    Bytes exe = ReadFile("/usr/bin/cmake", 6 << 20);
    return exe.size() >= (1 << 20) ? exe : Bytes();
}

// Packs data as one entry with filters on or off; returns the packed size, checks the way back.
size_t PackedSize(const Bytes& data, int level, bool filters, uint64_t* filterBlocks = nullptr) {
    RoundTrip rt(level);
    EXPECT_TRUE(rt.ok);
    rt.encoder.EnableFilters(filters);
    size_t packed = rt.Check(data, false, 100003);
    if (filterBlocks != nullptr)
        *filterBlocks = rt.encoder.Stats().filterBlocks;
    return packed;
}

TEST(FilterDetect, FormatsAndTheirFilters) {
    struct Case {
        const char* name;
        Bytes head;
        int level;
        int type;
        bool trial;
    } cases[] = {
        {"ELF x86-64", ElfHeader(1, 62), 1, STD_X86_CALL, false},
        {"ELF i386", ElfHeader(1, 3), 3, STD_X86_CALL, false},
        {"ELF big-endian", ElfHeader(2, 62), 3, STD_X86_CALL, true},
        {"ELF other machine", ElfHeader(1, 183), 3, STD_X86_CALL, true},
        {"PE i386", PeHeader(0x14C), 1, STD_X86_CALL, false},
        {"PE x86-64", PeHeader(0x8664), 5, STD_X86_CALL, false},
        {"PE other machine", PeHeader(0xAA64), 5, STD_X86_CALL, true},
        {"PCM 16-bit", Wave(2, 16, 100, false, 1), 3, STD_AUDIO_PREDICT, true},
        {"PCM at a fast level", Wave(2, 16, 100, false, 1), 2, STD_X86_CALL, true},
        {"bitmap, whole-pixel rows", Bitmap(64, 4, 1), 4, STD_RGB_PREDICT, true},
        {"bitmap, padded rows", Bitmap(65, 4, 1), 4, STD_X86_CALL, true},
        {"anything else", Bytes(100, 'a'), 5, STD_X86_CALL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterPlan plan = DetectFilter(c.head.data(), c.head.size(), c.level);
        EXPECT_EQ(plan.type, c.type);
        EXPECT_EQ(plan.trial, c.trial);
    }
    // The samples and pixels start after their headers and end with their chunk.
    Bytes wave = Wave(2, 16, 100, false, 1);
    FilterPlan plan = DetectFilter(wave.data(), wave.size(), 3);
    EXPECT_EQ(plan.start, 44u);
    EXPECT_EQ(plan.length, 400u);
    EXPECT_EQ(plan.channels, 4u);
    Bytes bitmap = Bitmap(64, 4, 1);
    plan = DetectFilter(bitmap.data(), bitmap.size(), 3);
    EXPECT_EQ(plan.start, 54u);
    EXPECT_EQ(plan.length, 64u * 3 * 4);
    EXPECT_EQ(plan.rowBytes, 192u);
    EXPECT_EQ(plan.blockBytes % 192, 0u);
}

TEST(FilterDetect, RecordDeltasAtTheBetterLevels) {
    Bytes table = RecordTable(5000, 3);
    EXPECT_EQ(ChooseDeltaStride(table.data(), table.size(), 4), 12u);
    EXPECT_EQ(ChooseDeltaStride(table.data(), table.size(), 3), 0u);
    Bytes text = ReadFile("/usr/share/common-licenses/GPL-3", 60000);
    EXPECT_EQ(ChooseDeltaStride(text.data(), text.size(), 5), 0u);
}

TEST(FilterDetect, CodeLooksLikeCodeAndTextDoesNot) {
    Bytes exe = Program();
    if (exe.empty())
        GTEST_SKIP() << "/usr/bin/cmake missing";
    EXPECT_TRUE(LooksLikeX86Code(exe.data() + (1 << 20), 65536));
    Bytes text = ReadFile("/usr/share/common-licenses/GPL-3", 65536);
    uint32_t seed = 5;
    Bytes noise(65536);
    for (uint8_t& b : noise)
        b = (uint8_t)(Random(&seed) >> 7);
    EXPECT_FALSE(LooksLikeX86Code(text.data(), text.size()));
    EXPECT_FALSE(LooksLikeX86Code(noise.data(), noise.size()));
}

// Each filter's records and transforms against the real decoder, and what each saves.
TEST(LzFilters, EachKindRoundTripsAndPays) {
    Bytes exe = Program();
    Bytes pcm8 = Wave(1, 8, 200000, false, 2);
    Bytes pcm16 = Wave(2, 16, 150000, false, 3);
    Bytes bitmap = Bitmap(400, 300, 4);
    Bytes table = RecordTable(60000, 5);
    struct Case {
        const char* name;
        const Bytes* data;
        int level;
        double gain;  // packed at most this share of the unfiltered packed size
    } cases[] = {
        {"program, level 1", &exe, 1, 0.97},
        {"program, level 3", &exe, 3, 0.97},
        {"program, level 5", &exe, 5, 0.97},
        {"8-bit audio", &pcm8, 3, 0.9},
        {"16-bit stereo audio", &pcm16, 4, 0.9},
        {"bitmap", &bitmap, 5, 0.9},
        {"table of records", &table, 4, 0.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.data->empty())
            continue;
        uint64_t blocks = 0;
        size_t filtered = PackedSize(*c.data, c.level, true, &blocks);
        size_t plain = PackedSize(*c.data, c.level, false);
        EXPECT_GT(blocks, 0u);
        EXPECT_LT(filtered, plain * c.gain);
    }
}

// Audio that is only noise gains nothing from prediction: its blocks go unfiltered.
// Noise declared as audio and text get no filter at all.
TEST(LzFilters, BlocksThatDoNotPayStayPlain) {
    Bytes noise = Wave(2, 16, 60000, true, 9);
    Bytes text = ReadFile("/usr/share/common-licenses/GPL-3", 1 << 20);
    struct Case {
        const char* name;
        const Bytes* data;
        int level;
    } cases[] = {{"noise as audio", &noise, 4}, {"text", &text, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t blocks = 1;
        PackedSize(*c.data, c.level, true, &blocks);
        EXPECT_EQ(blocks, 0u);
    }
}

// One decoder through a group: programs are defined once and reused by later entries, entries
// switch between filtered and plain, the window wraps inside a filtered block, and a non-solid
// entry starts the program list afresh. Odd chunk sizes move the point where the plan is made.
TEST(LzFilters, SolidGroupsReuseProgramsAndWrapTheWindow) {
    Bytes exe = Program();
    if (exe.empty())
        GTEST_SKIP() << "/usr/bin/cmake missing";
    Bytes head(exe.begin(), exe.begin() + 1500000);
    Bytes text = ReadFile("/usr/share/common-licenses/GPL-3", 1 << 20);
    Bytes filler;
    uint32_t seed = 11;
    while (filler.size() < 3000000)
        filler.push_back((uint8_t)('a' + Random(&seed) % 20));
    Bytes wave = Wave(2, 16, 80000, false, 12);
    Bytes tiny = ElfHeader(1, 62);
    for (int level : {1, 4}) {
        SCOPED_TRACE(level);
        RoundTrip rt(level);
        ASSERT_TRUE(rt.ok);
        rt.Check(head, false, 4095);
        rt.Check(text, true, 1);
        rt.Check(wave, true, 65537);
        rt.Check(filler, true);  // the next entry's blocks cross the window's end
        rt.Check(head, true, 3000);
        rt.Check(tiny, true);
        rt.Check(head, false);
        EXPECT_GT(rt.encoder.Stats().filterBlocks, 15u);
    }
}

}  // namespace
