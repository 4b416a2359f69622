// The native standard filters on blocks whose results are worked out by hand, their size limits,
// and register values a hostile stream could send.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "unpack/filter_vm.h"
#include "unpack/standard_filters.h"

namespace {

const uint32_t RESULT_SIZE = GLOBAL_AREA_ADDR + 0x1C;
const uint32_t RESULT_POS = GLOBAL_AREA_ADDR + 0x20;

// A machine holding `block` at address 0 with R4 = its length, the global words as the decoder
// leaves them before a run (result position 0, result size the block length).
struct FilterRun {
    explicit FilterRun(const std::vector<uint8_t>& block, uint32_t r0 = 0, uint32_t r1 = 0, uint32_t r6 = 0) {
        machine.AllocateMemory();
        machine.SetFilterMemory(0, block.data(), (uint32_t)block.size());
        memset(machine.regs, 0, sizeof(machine.regs));
        machine.regs[0] = r0;
        machine.regs[1] = r1;
        machine.regs[4] = (uint32_t)block.size();
        machine.regs[6] = r6;
        machine.WriteWord(RESULT_SIZE, (uint32_t)block.size());
        machine.WriteWord(RESULT_POS, 0);
    }
    std::vector<uint8_t> Result() {
        uint32_t pos = machine.ReadWord(RESULT_POS), size = machine.ReadWord(RESULT_SIZE);
        return std::vector<uint8_t>(machine.memory + pos, machine.memory + pos + size);
    }
    FilterMachine machine;
};

std::vector<uint8_t> Filtered(int type, const std::vector<uint8_t>& block, uint32_t r0 = 0, uint32_t r1 = 0,
                              uint32_t r6 = 0) {
    FilterRun run(block, r0, r1, r6);
    RunStandardFilter(&run.machine, type);
    return run.Result();
}

// ---------------------------------------------------------------- x86

const std::vector<uint8_t> X86_BLOCK = {
    0xE8, 0x05, 0x00, 0x00, 0x00, // relative 5 at offset 1 -> 4
    0xE9, 0x05, 0x00, 0x00, 0x00, // a jump: only the call-and-jump filter converts it
    0xE8, 0xFF, 0xFF, 0xFF, 0xFF, // -1 at offset 11: sum not negative -> + 0x1000000
    0xE8, 0x9C, 0xFF, 0xFF, 0xFF, // -100 at offset 16: sum stays negative -> unchanged
    0xE8, 0x00, 0x00, 0x00, 0x01, // 0x1000000 and above -> unchanged
    0xE8, 0x01, 0x00, 0x00,       // within the last four bytes -> unchanged
};

TEST(StandardX86, CallFilterConvertsCallsOnly) {
    std::vector<uint8_t> want = X86_BLOCK;
    want[1] = 0x04;
    want[14] = 0x00;
    EXPECT_EQ(Filtered(STD_X86_CALL, X86_BLOCK), want);
}

TEST(StandardX86, CallJumpFilterConvertsJumpsToo) {
    std::vector<uint8_t> want = X86_BLOCK;
    want[1] = 0x04;
    want[6] = want[7] = want[8] = want[9] = 0xFF; // 5 - 6 = -1
    want[14] = 0x00;
    EXPECT_EQ(Filtered(STD_X86_CALL_JUMP, X86_BLOCK), want);
}

TEST(StandardX86, PositionIncludesTheBytesWrittenBefore) {
    std::vector<uint8_t> got = Filtered(STD_X86_CALL, X86_BLOCK, 0, 0, 1000);
    EXPECT_EQ(got[1] | got[2] << 8 | got[3] << 16 | (uint32_t)got[4] << 24, 5u - 1001u);
}

TEST(StandardX86, BlocksOutsideTheLimitsAreLeftAlone) {
    EXPECT_EQ(Filtered(STD_X86_CALL, {0xE8, 1, 0}), std::vector<uint8_t>({0xE8, 1, 0}));
    FilterRun big(std::vector<uint8_t>(16, 0xE8));
    big.machine.regs[4] = GLOBAL_AREA_ADDR;
    RunStandardFilter(&big.machine, STD_X86_CALL_JUMP);
    EXPECT_EQ(big.machine.ReadWord(1), 0xE8E8E8E8u);
}

// ---------------------------------------------------------------- IA-64

uint32_t GetField(const std::vector<uint8_t>& b, uint32_t bitPos, uint32_t bits) {
    uint32_t p = bitPos / 8;
    uint32_t word = b[p] | b[p + 1] << 8 | b[p + 2] << 16 | (uint32_t)b[p + 3] << 24;
    return (word >> (bitPos % 8)) & ((1u << bits) - 1);
}

std::vector<uint8_t> Ia64Bundle(uint8_t templateByte, uint32_t offset, uint8_t opcodeNibble) {
    std::vector<uint8_t> b(32, 0xA5);
    b[0] = templateByte;
    // Slot 2 starts at bit 87: its target at bit 100 (20 bits), its opcode at bit 124 (4 bits).
    uint32_t word = b[12] | b[13] << 8 | b[14] << 16 | (uint32_t)b[15] << 24;
    word = (word & ~(0xFFFFFu << 4)) | offset << 4;
    word = (word & 0x0FFFFFFFu) | (uint32_t)opcodeNibble << 28;
    for (int k = 0; k < 4; k++)
        b[12 + k] = (uint8_t)(word >> (8 * k));
    return b;
}

TEST(StandardIa64, BranchTargetLosesTheBundleNumber) {
    std::vector<uint8_t> block = Ia64Bundle(0x10, 0x12345, 5);
    std::vector<uint8_t> got = Filtered(STD_IA64_BRANCH, block, 0, 0, 0x50);
    EXPECT_EQ(GetField(got, 100, 20), 0x12340u);
    got[12] = block[12], got[13] = block[13], got[14] = block[14], got[15] = block[15];
    EXPECT_EQ(got, block); // nothing else changed
}

TEST(StandardIa64, UntouchedBundles) {
    struct Case {
        uint8_t templateByte;
        uint8_t opcode;
    };
    const Case cases[] = {{0x0F, 5}, {0x14, 5}, {0x10, 4}, {0xF0, 5}};
    for (const Case& c : cases) {
        std::vector<uint8_t> block = Ia64Bundle(c.templateByte, 0x12345, c.opcode);
        if (c.templateByte == 0xF0) // template 16 after masking, but the block is too short
            block.resize(21);
        EXPECT_EQ(Filtered(STD_IA64_BRANCH, block, 0, 0, 0x50), block) << (int)c.templateByte;
    }
}

// ---------------------------------------------------------------- delta

TEST(StandardDelta, ChannelsAreStoredOneAfterAnother) {
    EXPECT_EQ(Filtered(STD_DELTA, {1, 2, 3, 4, 5, 6}, 3), std::vector<uint8_t>({255, 253, 251, 253, 249, 245}));
    EXPECT_EQ(Filtered(STD_DELTA, {1, 2, 3, 4}, 1), std::vector<uint8_t>({255, 253, 250, 246}));
}

TEST(StandardDelta, HugeChannelCountStopsAtTheBlockLength) {
    EXPECT_EQ(Filtered(STD_DELTA, {1, 2, 3}, 0xFFFFFFFF), std::vector<uint8_t>({255, 254, 253}));
}

TEST(StandardDelta, TooLargeBlockOnlySetsTheResultPosition) {
    FilterRun run(std::vector<uint8_t>(8, 1), 1);
    run.machine.regs[4] = 0x1E000;
    RunStandardFilter(&run.machine, STD_DELTA);
    EXPECT_EQ(run.machine.ReadWord(RESULT_POS), 0x1E000u);
    EXPECT_EQ(run.machine.memory[0x1E000], 0);
}

// ---------------------------------------------------------------- RGB

TEST(StandardRgb, PredictionFromLeftOnlyAndGreenCorrection) {
    // Rows of 9 bytes: no pixel here has an upper neighbour, so each channel is a plain delta.
    EXPECT_EQ(Filtered(STD_RGB_PREDICT, {1, 2, 3, 4, 5, 6}, 9, 0), std::vector<uint8_t>({252, 253, 248, 246, 249, 238}));
}

TEST(StandardRgb, PredictorPicksLeftUpperAndUpperLeft) {
    // Channel 0 decodes to 10, 200, 60 | 100, 0, 77 (two rows of three pixels); the last three
    // pixels are predicted by upper, upper, upper-left. The other channels stay zero, and a
    // green start past the block turns the correction off.
    std::vector<uint8_t> block = {246, 66, 140, 100, 60, 239, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> want(18, 0);
    const uint8_t channel0[6] = {10, 200, 60, 100, 0, 77};
    for (int k = 0; k < 6; k++)
        want[3 * k] = channel0[k];
    EXPECT_EQ(Filtered(STD_RGB_PREDICT, block, 9, 100), want);
}

TEST(StandardRgb, NegativeGreenStartOnlySetsTheResultPosition) {
    FilterRun run({1, 2, 3, 4, 5, 6}, 9, 0x80000000u);
    run.machine.memory[6] = 0x77;
    RunStandardFilter(&run.machine, STD_RGB_PREDICT);
    EXPECT_EQ(run.machine.ReadWord(RESULT_POS), 6u);
    EXPECT_EQ(run.machine.memory[6], 0x77);
}

TEST(StandardRgb, AnyRowWidthStaysInsideMemory) {
    std::vector<uint8_t> block(3000);
    for (size_t i = 0; i < block.size(); i++)
        block[i] = (uint8_t)(i * 13);
    for (uint32_t r0 : {0u, 1u, 2u, 3u, 4u, 0x7FFFFFFFu, 0x80000000u, 0xC0000003u, 0xFFFFFFFFu, 0x40000u}) {
        FilterRun run(block, r0, 1);
        RunStandardFilter(&run.machine, STD_RGB_PREDICT);
        EXPECT_EQ(run.machine.ReadWord(RESULT_POS), 3000u);
    }
}

// ---------------------------------------------------------------- audio

TEST(StandardAudio, FirstSamplesOfOneChannel) {
    // The first sample is predicted 0; the second 8 x 255 >> 3 = 255 with all weights still 0.
    EXPECT_EQ(Filtered(STD_AUDIO_PREDICT, {1, 2}, 1), std::vector<uint8_t>({0xFF, 0xFD}));
}

TEST(StandardAudio, ChannelsInterleaveAndHugeCountsStop) {
    EXPECT_EQ(Filtered(STD_AUDIO_PREDICT, {1, 2, 3, 4}, 2), std::vector<uint8_t>({0xFF, 0xFD, 0xFD, 0xF9}));
    EXPECT_EQ(Filtered(STD_AUDIO_PREDICT, {1, 2, 3}, 0xFFFFFFFF), std::vector<uint8_t>({0xFF, 0xFE, 0xFD}));
}

// ---------------------------------------------------------------- text

TEST(StandardUpcase, EscapesAndShorterResult) {
    FilterRun run({'a', 2, 'b', 2, 2, 'c'});
    RunStandardFilter(&run.machine, STD_TEXT_UPCASE);
    EXPECT_EQ(run.Result(), std::vector<uint8_t>({'a', 'B', 2, 'c'}));
    EXPECT_EQ(run.machine.ReadWord(RESULT_SIZE), 4u);
    EXPECT_EQ(run.machine.ReadWord(RESULT_POS), 6u);
}

TEST(StandardUpcase, TrailingEscapeReadsTheByteAfterTheBlock) {
    // The byte after the block is where the output starts, so the escape reads the first
    // output byte ('A' - 32 = '!').
    FilterRun run({'A', 2});
    run.machine.memory[2] = 'p';
    RunStandardFilter(&run.machine, STD_TEXT_UPCASE);
    EXPECT_EQ(run.Result(), std::vector<uint8_t>({'A', '!'}));
}

// ---------------------------------------------------------------- recognition

TEST(StandardRecognition, SizeAndCrcMustBothMatch) {
    std::vector<uint8_t> code(53, 0);
    EXPECT_EQ(FindStandardFilter(code.data(), 53), STD_NONE);
    EXPECT_EQ(FindStandardFilter(code.data(), 52), STD_NONE);
    EXPECT_EQ(FindStandardFilter(code.data(), 0), STD_NONE);
}

TEST(StandardRecognition, UnknownTypesDoNothing) {
    FilterRun run({1, 2, 3, 4, 5, 6}, 3);
    std::vector<uint8_t> before(run.machine.memory, run.machine.memory + FILTER_MEMORY_SIZE);
    RunStandardFilter(&run.machine, STD_NONE);
    RunStandardFilter(&run.machine, 8);
    RunStandardFilter(&run.machine, -1);
    EXPECT_EQ(0, memcmp(before.data(), run.machine.memory, FILTER_MEMORY_SIZE));
}

// Register values come from the stream: any of them, with block lengths at the edges of each
// filter's limits, must keep every access inside the machine (checked by the sanitizer build).
TEST(StandardHostile, AnyRegistersStayInsideMemory) {
    const uint32_t lengths[] = {0, 1, 3, 4, 5, 20, 21, 22, 37, 0x1DFFF, 0x1E000, 0x3BFFF, 0x3C000, 0xFFFFFFFF};
    FilterMachine machine;
    machine.AllocateMemory();
    uint32_t seed = 1;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) | (seed << 16);
    };
    for (uint32_t i = 0; i < FILTER_MEMORY_SIZE; i++)
        machine.memory[i] = (uint8_t)next();
    for (int type = STD_X86_CALL; type <= STD_TEXT_UPCASE; type++) {
        for (uint32_t length : lengths) {
            for (int k = 0; k < 3; k++) {
                for (uint32_t& r : machine.regs)
                    r = next();
                if (k == 1)
                    machine.regs[0] = 1 + next() % 8;
                machine.regs[4] = length;
                RunStandardFilter(&machine, type);
            }
        }
    }
}

} // namespace
