// Filter program preparation: variable-length numbers, operand and opcode decoding, branch
// targets, the checksum, static data, filter memory copies, and hostile bytecode.
#include <gtest/gtest.h>

#include <random>

#include "unit/filter_asm.h"
#include "unit/filter_vm_runner.h"
#include "unpack/bit_input.h"

using namespace filter_asm;

namespace {

// Checks how filter bytecode is turned into a prepared program, using the test Assembler and
// BitWriter to build input and MachineRun to prepare and run it. Preparation reads variable-length
// numbers, operands and opcodes, and maps branch operands to command indices. A program whose
// first byte is not the XOR of the remaining bytes is replaced by a lone return. Other cases cover
// static data that runs past the code, and the clamped, masked and little-endian accesses of
// FilterMachine memory. The last tests feed random and oversized bytecode, which must prepare and
// run without leaving the machine's buffers.
TEST(ReadVarNumber, EveryFormReadsBack) {
    struct Case {
        uint32_t value;
        bool wide;
        int bits;
    };
    // The expected bit counts group by range: 0 to 15 take 6 bits, 16 to 255 take 10, 0xFFFFFF00
    // and up take 14, 256 to 0xFFFF take 18, larger values take 34, and the wide form always takes
    // 34.
    const Case cases[] = {
        {0, false, 6},          {15, false, 6},      {16, false, 10},        {255, false, 10},
        {0xFFFFFF00, false, 14}, {0xFFFFFFFF, false, 14}, {256, false, 18}, {0xFFFF, false, 18},
        {0x10000, false, 34},   {0xFFFFFEFF, false, 34}, {5, true, 34},     {0xFFFFFFFF, true, 34},
    };
    for (const Case& c : cases) {
        BitWriter w;
        w.VarNumber(c.value, c.wide);
        w.Put(0x2A5, 10); // what follows must start right after the number
        BitReader r;
        r.Load(w.bytes.data(), w.bytes.size());
        EXPECT_EQ(ReadVarNumber(r), c.value);
        // The reader's bit offset is its byte position times 8 plus the bits already used in the
        // current byte, for example 6 for value 15.
        EXPECT_EQ(r.BytePosition() * 8 + r.inputBit, c.bits) << c.value;
        EXPECT_EQ(r.GetBits(10), 0x2A5u) << c.value;
    }
}

TEST(PrepareProgram, OperandFormsAndTheirBitLengths) {
    Assembler a;
    a.Op(OP_MOVE, true, R(3), Imm(0xAB)); // a byte immediate takes 10 bits
    a.Op(OP_MOVE, R(1), Imm(0x12345));    // a 32-bit one a prefix and a variable number
    a.Op(OP_ADD, Mem(2), Mem(5, 0x300));
    a.Op(OP_SUBTRACT, true, Abs(0x3C020), R(7));
    a.Op(OP_SUB_BORROW, R(0), Imm(1));    // six-bit opcode
    MachineRun run;
    run.Prepare(a.Finish());
    const Command* c = run.program.commands;
    ASSERT_GE(run.program.commandCount, 6u);
    EXPECT_EQ(c[0].opcode, OP_MOVE);
    EXPECT_TRUE(c[0].byteMode);
    EXPECT_EQ(c[0].op1.kind, OPERAND_REGISTER);
    EXPECT_EQ(c[0].op1.value, 3u);
    EXPECT_EQ(c[0].op2.kind, OPERAND_IMMEDIATE);
    EXPECT_EQ(c[0].op2.value, 0xABu);
    EXPECT_FALSE(c[1].byteMode);
    EXPECT_EQ(c[1].op2.value, 0x12345u);
    EXPECT_EQ(c[2].opcode, OP_ADD);
    EXPECT_EQ(c[2].op1.kind, OPERAND_MEMORY);
    EXPECT_TRUE(c[2].op1.hasRegister);
    EXPECT_EQ(c[2].op1.value, 2u);
    // A memory operand without an offset keeps the register in value and gets a base of 0; Mem(5,
    // 0x300) keeps both.
    EXPECT_EQ(c[2].op1.base, 0u);
    EXPECT_EQ(c[2].op2.kind, OPERAND_MEMORY);
    EXPECT_EQ(c[2].op2.value, 5u);
    EXPECT_EQ(c[2].op2.base, 0x300u);
    EXPECT_EQ(c[3].opcode, OP_SUBTRACT);
    EXPECT_TRUE(c[3].byteMode);
    // An absolute address is a memory operand with no register, so the whole address is held in
    // base.
    EXPECT_FALSE(c[3].op1.hasRegister);
    EXPECT_EQ(c[3].op1.base, 0x3C020u);
    EXPECT_EQ(c[3].op2.value, 7u);
    EXPECT_EQ(c[4].opcode, OP_SUB_BORROW);
    EXPECT_EQ(c[4].op2.value, 1u);
    EXPECT_EQ(c[run.program.commandCount - 1].opcode, OP_RETURN);
}

TEST(PrepareProgram, BranchOperandsBecomeCommandIndices) {
    const uint32_t at = 130;
    struct Case {
        uint32_t raw;
        uint32_t want;
    };
    // Raw values below 256 are read relative to the branch at index 130: raw 10 gives 124 and raw
    // 0 gives 130. Raw 300 gives command 44 wherever the branch sits.
    const Case cases[] = {{300, 44}, {3, at + 3}, {10, at - 6}, {20, at + 12}, {140, at - 124}, {0, at}};
    for (const Case& c : cases) {
        Assembler a;
        // The 130 filler commands put the branches far enough in that backward targets such as at
        // - 124 stay at or above zero.
        for (uint32_t i = 0; i < at; i++)
            a.Op(OP_IGNORED);
        a.Op(OP_JUMP_BELOW, Imm(c.raw));
        a.Op(OP_CALL, Imm(c.raw));
        a.Op(OP_PUSH, Imm(c.raw)); // not a branch: left as it is
        a.Op(OP_JUMP, R(2));       // not an immediate: left as it is
        MachineRun run;
        run.Prepare(a.Finish());
        ASSERT_GT(run.program.commandCount, at + 3);
        EXPECT_EQ(run.program.commands[at].op1.value, c.want) << c.raw;
        // Relative targets count from their own command, absolute ones do not.
        EXPECT_EQ(run.program.commands[at + 1].op1.value, c.raw >= 256 ? c.want : c.want + 1) << c.raw;
        EXPECT_EQ(run.program.commands[at + 2].op1.value, c.raw);
        EXPECT_EQ(run.program.commands[at + 3].op1.value, 2u);
    }
}

TEST(PrepareProgram, BadChecksumGivesAProgramThatOnlyReturns) {
    Assembler a;
    a.StaticData({1, 2, 3});
    a.Op(OP_MOVE, Abs(0), Imm(0x55555555));
    std::vector<uint8_t> code = a.Finish();
    // Byte 0 must equal the XOR of all later bytes, as the other tests build it, so flipping one
    // bit breaks the checksum.
    code[0] ^= 1;
    MachineRun run;
    ASSERT_TRUE(run.Run(code));
    ASSERT_EQ(run.program.commandCount, 1u);
    EXPECT_EQ(run.program.commands[0].opcode, OP_RETURN);
    EXPECT_EQ(run.program.staticSize, 0u);
    // The move to address 0 never ran, because the program was reduced to a single return.
    EXPECT_EQ(run.machine.ReadWord(0), 0u);
}

TEST(PrepareProgram, StaticDataIsKeptAndCommandsFollowIt) {
    Assembler a;
    a.StaticData({9, 8, 7, 6, 5});
    a.Op(OP_MOVE, R(0), Imm(42));
    MachineRun run;
    ASSERT_TRUE(run.Run(a.Finish()));
    ASSERT_EQ(run.program.staticSize, 5u);
    EXPECT_EQ(0, memcmp(run.program.staticData, "\x09\x08\x07\x06\x05", 5));
    EXPECT_EQ(run.machine.regs[0], 42u);
}

TEST(PrepareProgram, StaticDataStopsAtTheEndOfTheCode) {
    BitWriter w;
    w.Put(0, 8);
    w.Put(1, 1);
    // This ten-bit count starts at bit 9, so the 24 data bits begin at bit 19 and end at bit 43,
    // inside the sixth byte.
    w.VarNumber(200); // announces 201 bytes, only 3 follow
    w.Put(0xABCDEF, 24);
    std::vector<uint8_t> code = w.bytes;
    // This folds every later byte into byte 0, so the checksum matches and preparation reads the
    // whole body.
    for (size_t i = 1; i < code.size(); i++)
        code[0] ^= code[i];
    MachineRun run;
    run.Prepare(code);
    // The padding bits after bit 43 may count as a fourth byte, but the 201 announced bytes are
    // never reached.
    EXPECT_LE(run.program.staticSize, 4u);
    EXPECT_GE(run.program.staticSize, 3u);
    EXPECT_EQ(run.program.commands[run.program.commandCount - 1].opcode, OP_RETURN);
}

TEST(FilterMemory, SetFilterMemoryClampsAndHandlesOverlap) {
    MachineRun run;
    FilterMachine& m = run.machine;
    for (uint32_t i = 0; i < 1000; i++)
        m.memory[i] = (uint8_t)i;
    // Source and destination overlap inside memory, so the result must match a forward move: byte
    // i becomes i + 100.
    m.SetFilterMemory(0, m.memory + 100, 500); // a result moved down to the block start
    for (uint32_t i = 0; i < 500; i++)
        ASSERT_EQ(m.memory[i], (uint8_t)(i + 100));

    std::vector<uint8_t> data(64, 0xEE);
    m.memory[FILTER_MEMORY_SIZE] = 0x11;
    // Only the 8 bytes left before FILTER_MEMORY_SIZE are copied out of the 64 given.
    m.SetFilterMemory(FILTER_MEMORY_SIZE - 8, data.data(), 64);
    EXPECT_EQ(m.memory[FILTER_MEMORY_SIZE - 1], 0xEE);
    EXPECT_EQ(m.memory[FILTER_MEMORY_SIZE], 0x11); // the slack is not part of the copy

    m.SetFilterMemory(FILTER_MEMORY_SIZE, data.data(), 64); // nothing
    // An offset past the memory writes nothing, even though 0xFFFFFFF0 + 64 wraps around in 32
    // bits.
    m.SetFilterMemory(0xFFFFFFF0u, data.data(), 64);       // nothing
    EXPECT_EQ(m.memory[FILTER_MEMORY_SIZE], 0x11);
}

TEST(FilterMemory, WordAccessIsMaskedAndLittleEndian) {
    MachineRun run;
    // The address is reduced into memory, so this write lands at 0x10 with the lowest byte first.
    run.machine.WriteWord(FILTER_MEMORY_SIZE + 0x10, 0x04030201);
    EXPECT_EQ(run.machine.memory[0x10], 1);
    EXPECT_EQ(run.machine.memory[0x13], 4);
    EXPECT_EQ(run.machine.ReadWord(0x10), 0x04030201u);
}

// Random bytecode with a valid checksum must prepare and run without touching anything outside
// the machine (the sanitizer build checks the "without").
TEST(HostileBytecode, RandomProgramsPrepareAndRun) {
    // The fixed seed makes every run produce the same 400 programs.
    std::mt19937 rng(12345);
    MachineRun run;
    for (int iteration = 0; iteration < 400; iteration++) {
        size_t size = 1 + rng() % 160;
        std::vector<uint8_t> code(size);
        for (uint8_t& b : code)
            b = (uint8_t)rng();
        code[0] = 0;
        for (size_t i = 1; i < size; i++)
            code[0] ^= code[i];
        run.Prepare(code);
        ASSERT_GE(run.program.commandCount, 1u);
        for (uint32_t i = 0; i < run.program.commandCount; i++)
            ASSERT_LE(run.program.commands[i].opcode, OP_IGNORED);
        // Keep endless loops short: a budget exhaustion path is covered elsewhere.
        for (uint32_t i = 0; i < run.program.commandCount; i++) {
            int32_t op = run.program.commands[i].opcode;
            if (op == OP_JUMP || op == OP_CALL || (op >= OP_JUMP_SIGN && op <= OP_JUMP_ABOVE_EQUAL) ||
                op == OP_JUMP_ZERO || op == OP_JUMP_NOT_ZERO)
                run.program.commands[i].op1 = {OPERAND_IMMEDIATE, false, 0xFFFFFFFFu, 0};
        }
        run.Execute({(uint32_t)rng(), (uint32_t)rng(), (uint32_t)rng(), GLOBAL_AREA_ADDR, (uint32_t)rng(),
                     (uint32_t)rng(), (uint32_t)rng()});
    }
}

TEST(HostileBytecode, OversizedCodeIsDecodedOnlyFromTheBufferedPart) {
    // 69999 bytes of 0xFF is an odd count, so their XOR makes the checksum byte 0xFF.
    std::vector<uint8_t> code(70000, 0xFF);
    code[0] = 0;
    for (size_t i = 1; i < code.size(); i++)
        code[0] ^= code[i];
    MachineRun run;
    run.Prepare(code);
    EXPECT_GE(run.program.commandCount, 1u);
    // Only the buffered part of the input is decoded, so the command count stays within twice
    // INPUT_BUFFER_SIZE plus 2.
    EXPECT_LE(run.program.commandCount, (uint32_t)INPUT_BUFFER_SIZE * 2 + 2);
}

} // namespace
