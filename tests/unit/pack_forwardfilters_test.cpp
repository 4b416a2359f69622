// The packer's forward filters against the decoder: each forward transform, undone by the program
// prepared from the packer's own code bytes for that filter, must give back the input exactly.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <math.h>

#include <algorithm>
#include <random>
#include <vector>

#include "pack/forward_filters.h"
#include "unpack/filter_vm.h"
#include "unpack/standard_filters.h"

namespace {

// Words in the global area: Run stores the block's size and position 0 there before the program
// runs, then reads them back as the position and size of the filter's output.
const uint32_t RESULT_SIZE = GLOBAL_AREA_ADDR + 0x1C;
const uint32_t RESULT_POS = GLOBAL_AREA_ADDR + 0x20;

// Runs the standard filter `type` the way the decoder does: its code bytes prepared into a
// program, the block at address 0, R0/R1 parameters, R4 the block length, R6 the entry position.
class Decoder {
public:
    // One program is prepared for each type from STD_X86_CALL to STD_TEXT_UPCASE, so these type
    // values must be contiguous; programs is indexed by the type itself.
    Decoder() {
        machine.AllocateMemory();
        for (int type = STD_X86_CALL; type <= STD_TEXT_UPCASE; type++) {
            uint32_t size = 0;
            const uint8_t* code = StandardFilterCode(type, &size);
            // Zeroed before PrepareProgram fills it, so the destructor's Release finds a known
            // state.
            programs[type] = {nullptr, 0, nullptr, 0};
            machine.PrepareProgram(code, size, &programs[type]);
        }
    }
    ~Decoder() {
        for (int type = STD_X86_CALL; type <= STD_TEXT_UPCASE; type++)
            programs[type].Release();
    }
    std::vector<uint8_t> Run(int type, const std::vector<uint8_t>& block, uint32_t r0 = 0, uint32_t r1 = 0,
                             uint32_t r6 = 0) {
        machine.SetFilterMemory(0, block.data(), (uint32_t)block.size());
        // All registers are cleared so nothing is left over from an earlier run; R3 gets the
        // global area and R7 the memory size.
        memset(machine.regs, 0, sizeof(machine.regs));
        machine.regs[0] = r0;
        machine.regs[1] = r1;
        machine.regs[3] = GLOBAL_AREA_ADDR;
        machine.regs[4] = (uint32_t)block.size();
        machine.regs[6] = r6;
        machine.regs[7] = FILTER_MEMORY_SIZE;
        machine.flags = 0;
        // With these presets a filter that leaves the result words alone yields the whole block at
        // address 0.
        machine.WriteWord(RESULT_SIZE, (uint32_t)block.size());
        machine.WriteWord(RESULT_POS, 0);
        EXPECT_TRUE(machine.ExecuteProgram(programs[type].commands, programs[type].commandCount));
        uint32_t pos = machine.ReadWord(RESULT_POS), size = machine.ReadWord(RESULT_SIZE);
        return std::vector<uint8_t>(machine.memory + pos, machine.memory + pos + size);
    }

    FilterMachine machine;
    FilterProgram programs[STD_TEXT_UPCASE + 1];
};

// Returns an empty vector when the file cannot be opened, which the x86 test treats as a reason to
// skip.
std::vector<uint8_t> ReadFile(const char* path) {
    std::vector<uint8_t> data;
    FILE* f = fopen(path, "rb");
    if (f == nullptr)
        return data;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    fclose(f);
    return data;
}

// A seeded generator, so every run sees the same bytes.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> data(size);
    for (uint8_t& b : data)
        b = (uint8_t)rng();
    return data;
}

TEST(StandardFilterCode, RecognizedAsItsFilterWithAValidChecksum) {
    FilterMachine machine;
    for (int type = STD_X86_CALL; type <= STD_TEXT_UPCASE; type++) {
        uint32_t size = 0;
        const uint8_t* code = StandardFilterCode(type, &size);
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(FindStandardFilter(code, size), type);
        FilterProgram program = {nullptr, 0, nullptr, 0};
        machine.PrepareProgram(code, size, &program);
        ASSERT_EQ(program.commandCount, 2u) << type; // checksum accepted, nothing else decoded
        EXPECT_EQ(program.commands[0].opcode, OP_STANDARD);
        EXPECT_EQ(program.commands[0].op1.value, (uint32_t)type);
        EXPECT_EQ(program.commands[1].opcode, OP_RETURN);
        program.Release();
    }
    // size starts at 1 to show that StandardFilterCode resets it to 0 for STD_NONE.
    uint32_t size = 1;
    EXPECT_EQ(StandardFilterCode(STD_NONE, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(ForwardX86, RealExecutableRoundTrips) {
    // A real executable gives real x86 call and jump bytes; without one of at least 4096 bytes the
    // test is skipped.
    std::vector<uint8_t> file = ReadFile("/bin/ls");
    if (file.size() < 4096)
        GTEST_SKIP() << "no executable to read";
    Decoder decoder;
    for (int type : {STD_X86_CALL, STD_X86_CALL_JUMP}) {
        size_t changedBlocks = 0;
        // Blocks of 0x20000 bytes, the last one shorter; each block's start is its entry position,
        // passed both to ForwardX86 and to the decoder as R6.
        for (size_t start = 0; start < file.size(); start += 0x20000) {
            size_t size = file.size() - start < 0x20000 ? file.size() - start : 0x20000;
            std::vector<uint8_t> block(file.begin() + start, file.begin() + start + size);
            std::vector<uint8_t> filtered = block;
            ASSERT_TRUE(ForwardX86(filtered.data(), (uint32_t)size, (uint32_t)start, type == STD_X86_CALL_JUMP));
            // Counts the blocks the filter changed, so that a filter doing nothing cannot pass.
            changedBlocks += filtered != block;
            ASSERT_EQ(decoder.Run(type, filtered, 0, 0, (uint32_t)start), block) << type << " at " << start;
        }
        EXPECT_GT(changedBlocks, 0u);
    }
}

TEST(ForwardX86, EveryTargetRoundTripsAtAnyPosition) {
    // Random words after call bytes, at small and huge entry positions, hit all three stored forms.
    Decoder decoder;
    std::mt19937 rng(7);
    int converted = 0;
    for (uint32_t base : {0u, 3000u, 0x00FFFFF0u, 0x7FFFFFF0u, 0xFFFFFFF0u}) {
        std::vector<uint8_t> block = RandomBytes(5000, base);
        for (size_t i = 0; i + 5 <= block.size(); i += 5) {
            // Every 5 bytes an x86 call (E8) or jump (E9) opcode followed by a 4-byte target: one
            // in four targets is any 32-bit value, the rest lie within 0x1000000 of zero either
            // way.
            block[i] = (rng() & 1) ? 0xE8 : 0xE9;
            uint32_t target = (rng() & 3) == 0 ? (uint32_t)rng() : (uint32_t)(rng() % 0x2000000) - 0x1000000;
            memcpy(&block[i + 1], &target, 4);
        }
        std::vector<uint8_t> filtered = block;
        if (!ForwardX86(filtered.data(), (uint32_t)block.size(), base, true))
            continue; // some targets have no stored form at this position: sent unfiltered
        EXPECT_EQ(decoder.Run(STD_X86_CALL_JUMP, filtered, 0, 0, base), block) << base;
        converted++;
    }
    // At least two of the five positions must have been converted, or the round trip was barely
    // exercised.
    EXPECT_GE(converted, 2);
}

TEST(ForwardIa64, RandomBundlesRoundTrip) {
    Decoder decoder;
    // 600 bundles of 16 bytes plus 7 trailing bytes that make no whole bundle.
    std::vector<uint8_t> block = RandomBytes(16 * 600 + 7, 3);
    for (uint32_t base : {0u, 0x12340u, 0xFFFFFFF0u}) {
        std::vector<uint8_t> filtered = block;
        ForwardIa64(filtered.data(), (uint32_t)filtered.size(), base);
        EXPECT_NE(filtered, block);
        EXPECT_EQ(decoder.Run(STD_IA64_BRANCH, filtered, 0, 0, base), block);
    }
}

TEST(ForwardDelta, ChannelCountsAndSizesRoundTrip) {
    Decoder decoder;
    for (uint32_t channels : {1u, 2u, 3u, 4u, 7u, 40u}) {
        // Sizes from empty through 0x1DFFF, each paired with every channel count.
        for (uint32_t size : {0u, 1u, 5u, 1000u, 0x1DFFFu}) {
            std::vector<uint8_t> block = RandomBytes(size, channels * 31 + size);
            std::vector<uint8_t> filtered(size);
            ForwardDelta(block.data(), size, channels, filtered.data());
            // The channel count goes in R0, as the decoder's delta filter reads it.
            EXPECT_EQ(decoder.Run(STD_DELTA, filtered, channels), block) << channels << " " << size;
        }
    }
}

TEST(ForwardRgb, ImagesRoundTrip) {
    Decoder decoder;
    std::mt19937 rng(11);
    for (uint32_t width : {2u, 37u, 640u}) {
        for (uint32_t posR : {0u, 1u, 2u}) {
            uint32_t rowBytes = width * 3;
            // Enough rows for just over 30000 bytes; when posR is 1 one extra byte is added, so
            // the size is not a whole number of rows.
            uint32_t rows = 30000 / rowBytes + 1;
            std::vector<uint8_t> image(rowBytes * rows + posR % 2);
            for (size_t i = 0; i < image.size(); i++)
                image[i] = (uint8_t)((i % rowBytes) / 3 + (i / rowBytes) * 2 + (i % 3) * 40 + rng() % 8);
            std::vector<uint8_t> filtered(image.size());
            ASSERT_TRUE(ForwardRgb(image.data(), (uint32_t)image.size(), rowBytes, posR, filtered.data()));
            // Row length goes in R0 and posR in R1.
            EXPECT_EQ(decoder.Run(STD_RGB_PREDICT, filtered, rowBytes, posR), image) << width << " " << posR;
        }
    }
}

TEST(ForwardRgb, RefusesParametersTheDecoderCannotUndo) {
    std::vector<uint8_t> image(300, 1), out(300);
    // In order: a row of 100 bytes, which is not a multiple of 3; a row of a single pixel; posR
    // beyond 2; and a block of FORWARD_SPLIT_LIMIT bytes.
    EXPECT_FALSE(ForwardRgb(image.data(), 300, 100, 0, out.data()));
    EXPECT_FALSE(ForwardRgb(image.data(), 300, 3, 0, out.data()));
    EXPECT_FALSE(ForwardRgb(image.data(), 300, 30, 3, out.data()));
    EXPECT_FALSE(ForwardRgb(image.data(), FORWARD_SPLIT_LIMIT, 30, 0, out.data()));
}

TEST(ForwardAudio, WavesAndNoiseRoundTrip) {
    Decoder decoder;
    for (uint32_t channels : {1u, 2u, 4u}) {
        std::vector<uint8_t> samples(40000);
        std::mt19937 rng(channels);
        for (size_t i = 0; i < samples.size(); i++) {
            // Interleaved channels: t advances once per frame, so all channels move together, each
            // on its own wave period.
            double t = (double)(i / channels);
            double v = 60 * sin(t / (9.0 + (double)(i % channels))) + 30 * sin(t / 2.3) + (double)(rng() % 5);
            samples[i] = (uint8_t)(128 + (int)v);
        }
        // Random noise as well, for input that the prediction does not fit.
        std::vector<uint8_t> noise = RandomBytes(5000, channels);
        for (const std::vector<uint8_t>* input : {&samples, &noise}) {
            std::vector<uint8_t> filtered(input->size());
            ForwardAudio(input->data(), (uint32_t)input->size(), channels, filtered.data());
            EXPECT_EQ(decoder.Run(STD_AUDIO_PREDICT, filtered, channels), *input) << channels;
        }
    }
}

TEST(ForwardUpcase, TextWithCapitalsAndEscapesRoundTrips) {
    Decoder decoder;
    // Capitals, lower case, the bytes next to the letter ranges, and 0x02 bytes both on their own
    // and doubled.
    const char* text = "Hello World. ABCXYZ abcxyz \x02 end\x02\x02 [@] `{`";
    std::vector<uint8_t> input(text, text + strlen(text));
    // Room for twice the input; ForwardUpcase returns the size it actually wrote.
    std::vector<uint8_t> filtered(2 * input.size());
    uint32_t size = ForwardUpcase(input.data(), (uint32_t)input.size(), filtered.data());
    filtered.resize(size);
    // No 'H' is left in the output, so the capital in "Hello" was rewritten and not passed
    // through.
    EXPECT_EQ(std::count(filtered.begin(), filtered.end(), (uint8_t)'H'), 0);
    EXPECT_EQ(decoder.Run(STD_TEXT_UPCASE, filtered), input);
}

} // namespace
