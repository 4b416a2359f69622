// Solid groups of the "auto" method where LZ and PPM entries follow each other in any order:
// every entry decodes through one decoder that lives through the group, copies of either method
// reach into bytes the other coded, and stored files and non-solid starts fit in between.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "pack/method_choice.h"
#include "pack_lz_round_trip.h"

namespace {

// Words of a small vocabulary: PPM packs such text better than LZ.
Bytes Prose(size_t size, uint32_t seed) {
    static const char* const WORDS[] = {"the", "window", "of", "a", "model", "predicts", "each",
                                        "byte", "from", "context", "and", "escapes", "rarely",
                                        "when", "text", "repeats", "itself", "often"};
    Bytes out;
    while (out.size() < size) {
        const char* w = WORDS[Random(&seed) % 18];
        out.insert(out.end(), w, w + strlen(w));
        out.push_back(Random(&seed) % 11 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

// Random lower-case letters and spaces.
Bytes Letters(size_t size, uint32_t seed) {
    Bytes out(size);
    for (uint8_t& b : out) {
        uint32_t r = Random(&seed) % 27;
        b = r == 26 ? ' ' : (uint8_t)('a' + r);
    }
    return out;
}

Bytes Noise(size_t size, uint32_t seed) {
    Bytes out(size);
    for (uint8_t& b : out)
        b = (uint8_t)(Random(&seed) >> 9);
    return out;
}

Bytes Join(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

struct Entry {
    const char* name;
    Bytes data;
    bool solid;
    PackMethodChoice want;  // CHOICE_AUTO: whatever auto picks
};

// Packs the entries with one AutoEncoder as zep create does (sample, choice, entry) and
// decodes each through one decoder; returns the packed sizes.
std::vector<size_t> PackAndCheck(const std::vector<Entry>& entries, int level) {
    AutoEncoder encoder(level, DefaultPpmSettings(level));
    MemoryUnpackIo io(nullptr, 0, nullptr, 0);
    LzDecoder decoder(&io);
    decoder.AttachWindow(nullptr);
    std::vector<size_t> sizes;
    bool groupStarted = false;
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        size_t sample = e.data.size() < encoder.SampleSize() ? e.data.size() : encoder.SampleSize();
        encoder.ChooseFor(e.data.data(), sample);
        if (e.want != CHOICE_AUTO) {
            EXPECT_EQ(encoder.Chosen(), e.want);
        }
        // As the archive writer does: stored entries stand outside the solid stream.
        bool solid = e.solid && encoder.SupportsSolid() && groupStarted;
        if (encoder.SupportsSolid())
            groupStarted = true;
        VectorSink sink;
        EXPECT_TRUE(encoder.BeginEntry(solid));
        for (size_t at = 0; at < e.data.size(); at += 70001) {
            size_t n = e.data.size() - at < 70001 ? e.data.size() - at : 70001;
            EXPECT_TRUE(encoder.Encode(e.data.data() + at, n, sink));
        }
        EXPECT_TRUE(encoder.FinishEntry(sink));
        sizes.push_back(sink.bytes.size());
        if (encoder.Chosen() == CHOICE_STORE) {
            EXPECT_TRUE(SameBytes(sink.bytes, e.data));
            continue;
        }
        Bytes out = UnpackEntry(&decoder, &io, sink.bytes, solid, e.data.size());
        EXPECT_TRUE(SameBytes(out, e.data));
    }
    return sizes;
}

TEST(MixedGroup, LzAndPpmEntriesInEveryOrder) {
    Bytes exe = ReadFile("/usr/bin/cmake", 400000);
    if (exe.size() < 400000)
        GTEST_SKIP() << "/usr/bin/cmake missing";
    Bytes prose = Prose(300000, 1), prose2 = Prose(200000, 2), noise = Noise(50000, 3);
    std::vector<Entry> group = {
        {"program first", exe, true, CHOICE_LZ},
        {"text after LZ tables", prose, true, CHOICE_PPM},
        {"text after text", prose2, true, CHOICE_PPM},
        {"program after text", Join(exe, prose), true, CHOICE_LZ},
        {"noise, stored", noise, true, CHOICE_STORE},
        {"text after the stored file", Join(prose2, prose), true, CHOICE_PPM},
        {"empty text entry", Bytes(), true, CHOICE_AUTO},
        {"text starting a new group", prose, false, CHOICE_PPM},
        {"program in it", exe, true, CHOICE_LZ},
        {"program again", exe, true, CHOICE_LZ},
        {"text to end it", prose2, true, CHOICE_PPM},
    };
    for (int level : {1, 5}) {
        SCOPED_TRACE(level);
        PackAndCheck(group, level);
    }
}

// Copies reach across methods: text a PPM entry coded comes back in an LZ entry, and text an LZ
// entry coded comes back in a PPM entry, each for a fraction of its first cost. (The program's
// code enters the window through the x86 filter, so that part would not match its raw bytes.)
TEST(MixedGroup, CopiesReachIntoTheOtherMethodsBytes) {
    Bytes exe = ReadFile("/usr/bin/cmake", 300000);
    if (exe.size() < 300000)
        GTEST_SKIP() << "/usr/bin/cmake missing";
    // The program's text has words of its own, so the fast levels' match finder, which keeps
    // only the latest places of each few bytes, still finds the first text past it.
    Bytes prose = Prose(200000, 7), prose2 = Prose(200000, 8), prose3 = Letters(100000, 9);
    Bytes program = Join(exe, prose3);
    std::vector<size_t> alone = PackAndCheck({{"program", program, false, CHOICE_LZ}}, 3);
    std::vector<size_t> alone2 = PackAndCheck({{"text", prose2, false, CHOICE_PPM}}, 3);
    std::vector<Entry> group = {
        {"text", prose, true, CHOICE_PPM},
        {"program with the text again", Join(program, prose), true, CHOICE_LZ},
        {"text with the program's text", Join(prose2, prose3), true, CHOICE_PPM},
    };
    std::vector<size_t> sizes = PackAndCheck(group, 3);
    ASSERT_EQ(sizes.size(), 3u);

    EXPECT_LT(sizes[1], alone[0] + prose.size() / 100);
    EXPECT_LT(sizes[2], alone2[0] + prose3.size() / 100);
}

}  // namespace
