// Filter machine execution: every opcode with its flags and byte mode, the stack operations,
// branches, calls and returns, the instruction budget, and writes to immediates.
#include <gtest/gtest.h>

#include "unit/filter_asm.h"
#include "unit/filter_vm_runner.h"
#include "unpack/standard_filters.h"

using namespace filter_asm;

namespace {

// Short names let the expected flags read as C | S.
const uint32_t C = FLAG_C, Z = FLAG_Z, S = FLAG_S;

// build emits the commands, r0 and r1 are the starting registers, and the want fields hold the
// registers and flags after the run.
struct OpCase {
    const char* name;
    void (*build)(Assembler&);
    uint32_t r0, r1;
    uint32_t wantR0, wantR1, wantFlags;
};

// Sets C (and S) through a comparison of R2 (0) with 1, for the carry-using opcodes.
void SetCarry(Assembler& a) {
    // Comparing 0 with 1 borrows, so C is set, and 0 - 1 = 0xFFFFFFFF also sets S.
    a.Op(OP_COMPARE, R(2), Imm(1));
}

// Traces: byte add 0x12FF + 1 turns the low byte FF into 00 with a carry and keeps the upper
// bytes, giving 0x1200 with C|Z. Multiply 0x10000 * 0x10001 = 0x100010000, which keeps 0x10000.
// Shift counts are taken mod 32, so 33 shifts 1 to 2. 0xFFFFFFF0 / 7 = 0x24924922 unsigned. Add
// carry gives 10 + 5 + C = 16, and sub borrow gives 10 - 2 - C = 7.
const OpCase OP_CASES[] = {
    {"move imm32", [](Assembler& a) { a.Op(OP_MOVE, R(0), Imm(0x12345678)); }, 0, 0, 0x12345678, 0, 0},
    {"move byte keeps upper bytes", [](Assembler& a) { a.Op(OP_MOVE, true, R(0), Imm(0x11)); },
     0xAABBCCDD, 0, 0xAABBCC11, 0, 0},
    {"move register", [](Assembler& a) { a.Op(OP_MOVE, R(1), R(0)); }, 5, 0, 5, 5, 0},
    {"compare byte 1 with 2 sets C and S", [](Assembler& a) { a.Op(OP_COMPARE, true, R(0), Imm(2)); },
     1, 0, 1, 0, C | S},
    {"compare equal sets Z", [](Assembler& a) { a.Op(OP_COMPARE, R(0), R(1)); }, 7, 7, 7, 7, Z},
    {"add byte wraps with C and Z", [](Assembler& a) { a.Op(OP_ADD, true, R(0), Imm(1)); },
     0x12FF, 0, 0x1200, 0, C | Z},
    {"add byte sign from bit 7", [](Assembler& a) { a.Op(OP_ADD, true, R(0), Imm(1)); }, 0x7F, 0, 0x80, 0, S},
    {"add 32-bit carry", [](Assembler& a) { a.Op(OP_ADD, R(0), Imm(2)); }, 0xFFFFFFFF, 0, 1, 0, C},
    {"subtract borrow", [](Assembler& a) { a.Op(OP_SUBTRACT, R(0), R(1)); }, 5, 7, 0xFFFFFFFE, 7, C | S},
    {"subtract byte computes in 32 bits", [](Assembler& a) { a.Op(OP_SUBTRACT, true, R(0), Imm(2)); },
     0x1201, 0, 0x12FF, 0, C | S},
    {"increment byte wraps", [](Assembler& a) { a.Op(OP_INCREMENT, true, R(0)); }, 0x34FF, 0, 0x3400, 0, Z},
    {"increment into sign", [](Assembler& a) { a.Op(OP_INCREMENT, R(0)); }, 0x7FFFFFFF, 0, 0x80000000, 0, S},
    {"decrement below zero", [](Assembler& a) { a.Op(OP_DECREMENT, R(0)); }, 0, 0, 0xFFFFFFFF, 0, S},
    {"decrement byte computes in 32 bits", [](Assembler& a) { a.Op(OP_DECREMENT, true, R(0)); },
     0x100, 0, 0x1FF, 0, S},
    {"xor to zero", [](Assembler& a) { a.Op(OP_XOR, R(0), R(1)); }, 0xF0F0F0F0, 0xF0F0F0F0, 0, 0xF0F0F0F0, Z},
    {"and keeps sign", [](Assembler& a) { a.Op(OP_AND, R(0), R(1)); },
     0x80000001, 0x80000003, 0x80000001, 0x80000003, S},
    {"or", [](Assembler& a) { a.Op(OP_OR, R(0), R(1)); }, 1, 2, 3, 2, 0},
    {"test stores nothing", [](Assembler& a) { a.Op(OP_TEST, R(0), R(1)); }, 1, 2, 1, 2, Z},
    {"not byte", [](Assembler& a) { a.Op(OP_NOT, true, R(0)); }, 0x12345600, 0, 0x123456FF, 0, 0},
    {"not 32-bit keeps flags", [](Assembler& a) { SetCarry(a); a.Op(OP_NOT, R(0)); }, 0, 0, 0xFFFFFFFF, 0, C | S},
    {"shift left carry", [](Assembler& a) { a.Op(OP_SHIFT_LEFT, R(0), Imm(1)); }, 0x80000001, 0, 2, 0, C},
    {"shift left count mod 32", [](Assembler& a) { a.Op(OP_SHIFT_LEFT, R(0), R(1)); }, 1, 33, 2, 33, 0},
    {"shift left by zero", [](Assembler& a) { a.Op(OP_SHIFT_LEFT, R(0), Imm(0)); },
     0x80000001, 0, 0x80000001, 0, S | C},
    {"shift right carry", [](Assembler& a) { a.Op(OP_SHIFT_RIGHT, R(0), Imm(1)); }, 3, 0, 1, 0, C},
    {"shift right to zero", [](Assembler& a) { a.Op(OP_SHIFT_RIGHT, R(0), Imm(4)); }, 8, 0, 0, 0, Z | C},
    {"shift right count 32 is 0", [](Assembler& a) { a.Op(OP_SHIFT_RIGHT, R(0), Imm(32)); },
     0x80000000, 0, 0x80000000, 0, S | C},
    {"shift arith fills sign", [](Assembler& a) { a.Op(OP_SHIFT_ARITH, R(0), Imm(4)); },
     0x80000000, 0, 0xF8000000, 0, S},
    {"shift arith byte is unsigned", [](Assembler& a) { a.Op(OP_SHIFT_ARITH, true, R(0), Imm(1)); },
     0x80, 0, 0x40, 0, 0},
    {"negate", [](Assembler& a) { a.Op(OP_NEGATE, R(0)); }, 1, 0, 0xFFFFFFFF, 0, S | C},
    {"negate zero", [](Assembler& a) { a.Op(OP_NEGATE, R(0)); }, 0, 0, 0, 0, Z},
    {"negate byte", [](Assembler& a) { a.Op(OP_NEGATE, true, R(0)); }, 0x1201, 0, 0x12FF, 0, S | C},
    {"multiply keeps low 32 bits", [](Assembler& a) { a.Op(OP_MULTIPLY, R(0), R(1)); },
     0x10000, 0x10001, 0x10000, 0x10001, 0},
    {"multiply byte", [](Assembler& a) { a.Op(OP_MULTIPLY, true, R(0), Imm(0x10)); }, 0x1220, 0, 0x1200, 0, 0},
    {"divide unsigned", [](Assembler& a) { a.Op(OP_DIVIDE, R(0), Imm(7)); }, 0xFFFFFFF0, 0, 0x24924922, 0, 0},
    {"divide by zero leaves it", [](Assembler& a) { a.Op(OP_DIVIDE, R(0), R(1)); }, 100, 0, 100, 0, 0},
    {"add carry adds C", [](Assembler& a) { SetCarry(a); a.Op(OP_ADD_CARRY, R(0), Imm(5)); }, 10, 0, 16, 0, 0},
    {"add carry to the same value sets C",
     [](Assembler& a) { SetCarry(a); a.Op(OP_ADD_CARRY, R(0), Imm(0xFFFFFFFF)); }, 5, 0, 5, 0, C},
    {"add carry byte masks", [](Assembler& a) { SetCarry(a); a.Op(OP_ADD_CARRY, true, R(0), Imm(0xFF)); },
     0x300, 0, 0x300, 0, C | Z},
    {"sub borrow subtracts C", [](Assembler& a) { SetCarry(a); a.Op(OP_SUB_BORROW, R(0), Imm(2)); }, 10, 0, 7, 0, 0},
    {"sub borrow to the same value sets C",
     [](Assembler& a) { SetCarry(a); a.Op(OP_SUB_BORROW, R(0), Imm(0xFFFFFFFF)); }, 5, 0, 5, 0, C},
    {"sub borrow byte masks", [](Assembler& a) { SetCarry(a); a.Op(OP_SUB_BORROW, true, R(0), Imm(1)); },
     0x300, 0, 0x3FE, 0, C},
    {"move zero-extend",
     [](Assembler& a) {
         // Byte 0x80 is stored at 0x100; zero extension replaces all of R0's 0xFFFFFFFF with 0x80.
         a.Op(OP_MOVE, true, Abs(0x100), Imm(0x80));
         a.Op(OP_MOVE_ZERO_EXT, R(0), Abs(0x100));
     },
     0xFFFFFFFF, 0, 0x80, 0, 0},
    {"move sign-extend",
     [](Assembler& a) {
         // The same byte, sign-extended, fills the upper bits with ones: 0xFFFFFF80.
         a.Op(OP_MOVE, true, Abs(0x100), Imm(0x80));
         a.Op(OP_MOVE_SIGN_EXT, R(0), Abs(0x100));
     },
     0, 0, 0xFFFFFF80, 0, 0},
    {"move sign-extend from a register's low byte", [](Assembler& a) { a.Op(OP_MOVE_SIGN_EXT, R(0), R(1)); },
     0, 0x17F, 0x7F, 0x17F, 0},
    {"exchange", [](Assembler& a) { a.Op(OP_EXCHANGE, R(0), R(1)); }, 1, 2, 2, 1, 0},
    {"exchange byte", [](Assembler& a) { a.Op(OP_EXCHANGE, true, R(0), R(1)); },
     0x111111AA, 0x222222BB, 0x111111BB, 0x222222AA, 0},
    {"push then pop", [](Assembler& a) { a.Op(OP_PUSH, R(0)); a.Op(OP_POP, R(1)); }, 0xDEADBEEF, 0,
     0xDEADBEEF, 0xDEADBEEF, 0},
    {"push and pop flags",
     [](Assembler& a) {
         SetCarry(a);
         a.Op(OP_PUSH_FLAGS);
         a.Op(OP_COMPARE, R(0), R(0));
         a.Op(OP_POP_FLAGS);
     },
     0, 0, 0, 0, C | S},
    {"pop-all undoes push-all",
     [](Assembler& a) {
         a.Op(OP_PUSH_ALL);
         a.Op(OP_MOVE, R(0), Imm(9));
         a.Op(OP_MOVE, R(1), Imm(9));
         a.Op(OP_POP_ALL);
     },
     3, 4, 3, 4, 0},
    {"ignored opcode", [](Assembler& a) { a.Op(OP_IGNORED); }, 3, 4, 3, 4, 0},
    {"memory words are little-endian",
     [](Assembler& a) {
         // Little-endian storage puts 44 33 22 11 at 0x200..0x203, so the byte at 0x201 is 0x33.
         a.Op(OP_MOVE, Abs(0x200), Imm(0x11223344));
         a.Op(OP_MOVE_ZERO_EXT, R(0), Abs(0x201));
     },
     0, 0, 0x33, 0, 0},
    {"register plus base wraps inside memory",
     [](Assembler& a) {
         // R1 0x3FFF8 plus base 0x10 is 0x40008, which wraps to address 8, where the next command
         // reads it.
         a.Op(OP_MOVE, Mem(1, 0x10), Imm(0xABCD));
         a.Op(OP_MOVE, R(0), Abs(8));
     },
     0, 0x3FFF8, 0xABCD, 0x3FFF8, 0},
    {"absolute address is masked",
     [](Assembler& a) {
         // 0xFFFC0300 is masked down to 0x300, the address R1 points at.
         a.Op(OP_MOVE, Abs(0xFFFC0300), Imm(77));
         a.Op(OP_MOVE, R(0), Mem(1));
     },
     0, 0x300, 77, 0x300, 0},
    {"byte write to memory changes one byte",
     [](Assembler& a) {
         // A byte write changes only the lowest byte of the little-endian word, leaving
         // 0xFFFFFF00.
         a.Op(OP_MOVE, Abs(0x400), Imm(0xFFFFFFFF));
         a.Op(OP_MOVE, true, Abs(0x400), Imm(0));
         a.Op(OP_MOVE, R(0), Abs(0x400));
     },
     0, 0, 0xFFFFFF00, 0, 0},
    {"memory operand address is taken before the command",
     [](Assembler& a) {
         // The address 0x40 is read from R1 before the exchange changes R1. R1 gets 0x55, and
         // memory at 0x40 gets 0x40, which is read back into R0.
         a.Op(OP_MOVE, Abs(0x40), Imm(0x55));
         a.Op(OP_EXCHANGE, R(1), Mem(1));
         a.Op(OP_MOVE, R(0), Abs(0x40));
     },
     0, 0x40, 0x40, 0x55, 0},
};

class OpcodeTest : public ::testing::TestWithParam<OpCase> {};

// Every case must leave R7 at FILTER_MEMORY_SIZE, so none may leave the stack unbalanced.
TEST_P(OpcodeTest, RegistersAndFlags) {
    const OpCase& c = GetParam();
    Assembler a;
    c.build(a);
    MachineRun run;
    ASSERT_TRUE(run.Run(a.Finish(), {c.r0, c.r1}));
    EXPECT_EQ(run.machine.regs[0], c.wantR0);
    EXPECT_EQ(run.machine.regs[1], c.wantR1);
    EXPECT_EQ(run.machine.flags, c.wantFlags);
    EXPECT_EQ(run.machine.regs[7], FILTER_MEMORY_SIZE);
}

// Test names allow only letters, digits and '_', so every other character becomes '_'.
INSTANTIATE_TEST_SUITE_P(Table, OpcodeTest, ::testing::ValuesIn(OP_CASES),
                         [](const ::testing::TestParamInfo<OpCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; p++)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

// Push-all stores R0..R7 downward, with R(k) at top - 4 - 4k and the original R7 at top - 32. R7
// is restored to the pointer push-all left before pop-all runs, and R0 is zeroed so its restore is
// visible.
TEST(FilterMachineStack, PushAllLayoutAndPopAllRestoresR7) {
    Assembler a;
    a.Op(OP_PUSH_ALL);
    a.Op(OP_MOVE, R(5), R(7));
    a.Op(OP_MOVE, R(7), Imm(0x1234)); // popping must still start at the saved stack pointer
    a.Op(OP_MOVE, R(7), R(5));
    a.Op(OP_MOVE, R(0), Imm(0));
    a.Op(OP_POP_ALL);
    MachineRun run;
    // The seven values go to R0..R6, and R7 starts at FILTER_MEMORY_SIZE.
    ASSERT_TRUE(run.Run(a.Finish(), {10, 11, 12, 13, 14, 15, 16}));
    for (uint32_t k = 0; k < 7; k++) {
        EXPECT_EQ(run.machine.regs[k], 10 + k);
        EXPECT_EQ(run.machine.ReadWord(FILTER_MEMORY_SIZE - 4 - 4 * k), 10 + k);
    }
    EXPECT_EQ(run.machine.ReadWord(FILTER_MEMORY_SIZE - 32), FILTER_MEMORY_SIZE);
    EXPECT_EQ(run.machine.regs[7], FILTER_MEMORY_SIZE);
}

// The pushed word is top - 4, so the pointer is decremented before R7 is read as the operand.
TEST(FilterMachineStack, PushDecrementsBeforeReadingItsOperand) {
    Assembler a;
    a.Op(OP_PUSH, R(7));
    a.Op(OP_POP, R(0));
    MachineRun run;
    ASSERT_TRUE(run.Run(a.Finish()));
    EXPECT_EQ(run.machine.regs[0], FILTER_MEMORY_SIZE - 4);
    EXPECT_EQ(run.machine.regs[7], FILTER_MEMORY_SIZE);
}

// ---------------------------------------------------------------- branches

struct JumpCase {
    int opcode;
    bool (*taken)(bool z, bool c, bool s);
};

// Reference predicates: below tests C alone, above needs C and Z both clear, and the equal forms
// add or exclude Z.
const JumpCase JUMPS[] = {
    {OP_JUMP, [](bool, bool, bool) { return true; }},
    {OP_JUMP_ZERO, [](bool z, bool, bool) { return z; }},
    {OP_JUMP_NOT_ZERO, [](bool z, bool, bool) { return !z; }},
    {OP_JUMP_SIGN, [](bool, bool, bool s) { return s; }},
    {OP_JUMP_NOT_SIGN, [](bool, bool, bool s) { return !s; }},
    {OP_JUMP_BELOW, [](bool, bool c, bool) { return c; }},
    {OP_JUMP_BELOW_EQUAL, [](bool z, bool c, bool) { return c || z; }},
    {OP_JUMP_ABOVE, [](bool z, bool c, bool) { return !c && !z; }},
    {OP_JUMP_ABOVE_EQUAL, [](bool, bool c, bool) { return !c; }},
};

// Flags are loaded by pushing a value and popping it into flags. A taken jump goes to command 5
// and sets only R1; a jump not taken sets R0 and returns before reaching R1.
TEST(FilterMachineBranches, EveryConditionUnderEveryFlagState) {
    const uint32_t states[] = {0, Z, C, S, C | Z, C | S};
    for (const JumpCase& j : JUMPS) {
        for (uint32_t flags : states) {
            Assembler a;
            a.Op(OP_PUSH, Imm(flags));
            a.Op(OP_POP_FLAGS);
            a.Op(j.opcode, Assembler::Target(5));
            a.Op(OP_MOVE, R(0), Imm(1));
            a.Op(OP_RETURN);
            a.Op(OP_MOVE, R(1), Imm(1));
            MachineRun run;
            ASSERT_TRUE(run.Run(a.Finish()));
            bool taken = j.taken((flags & Z) != 0, (flags & C) != 0, (flags & S) != 0);
            EXPECT_EQ(run.machine.regs[0], taken ? 0u : 1u) << "opcode " << j.opcode << " flags " << flags;
            EXPECT_EQ(run.machine.regs[1], taken ? 1u : 0u) << "opcode " << j.opcode << " flags " << flags;
        }
    }
}

TEST(FilterMachineBranches, JumpThroughRegisterAndPastTheEnd) {
    Assembler a;
    a.Op(OP_MOVE, R(1), Imm(3));
    // R1 holds 3, so the jump lands on the fourth command (index 3) and skips the move at index 2.
    a.Op(OP_JUMP, R(1));
    a.Op(OP_MOVE, R(0), Imm(5)); // skipped
    a.Op(OP_JUMP, Assembler::Target(1000)); // past the last command: the program ends
    a.Op(OP_MOVE, R(2), Imm(5)); // never reached
    MachineRun run;
    ASSERT_TRUE(run.Run(a.Finish()));
    EXPECT_EQ(run.machine.regs[0], 0u);
    EXPECT_EQ(run.machine.regs[2], 0u);
}

// Trace: the call to 4 pushes 1, then +1; the call to 7 pushes 6, then +10; return to 6, return to
// 1, +100, giving 111. The popped return indexes stay in memory below the top.
TEST(FilterMachineBranches, NestedCallsReturnInOrder) {
    Assembler a;
    a.Op(OP_CALL, Assembler::Target(4)); // 0
    a.Op(OP_ADD, R(0), Imm(100));        // 1
    a.Op(OP_RETURN);                     // 2: stack empty, the program ends
    a.Op(OP_IGNORED);                    // 3
    a.Op(OP_ADD, R(0), Imm(1));          // 4
    a.Op(OP_CALL, Assembler::Target(7)); // 5
    a.Op(OP_RETURN);                     // 6
    a.Op(OP_ADD, R(0), Imm(10));         // 7
    a.Op(OP_RETURN);                     // 8
    MachineRun run;
    ASSERT_TRUE(run.Run(a.Finish()));
    EXPECT_EQ(run.machine.regs[0], 111u);
    EXPECT_EQ(run.machine.regs[7], FILTER_MEMORY_SIZE);
    EXPECT_EQ(run.machine.ReadWord(FILTER_MEMORY_SIZE - 4), 1u);
    EXPECT_EQ(run.machine.ReadWord(FILTER_MEMORY_SIZE - 8), 6u);
}

TEST(FilterMachineBranches, ReturnToAnIndexPastTheEndEndsTheProgram) {
    Assembler a;
    // The return pops 1000, which is past the last command, so the program ends before the move.
    a.Op(OP_PUSH, Imm(1000));
    a.Op(OP_RETURN);
    a.Op(OP_MOVE, R(0), Imm(5));
    MachineRun run;
    ASSERT_TRUE(run.Run(a.Finish()));
    EXPECT_EQ(run.machine.regs[0], 0u);
}

// ---------------------------------------------------------------- budget and persistence

TEST(FilterMachineBudget, EndlessLoopFailsAndTheDisabledProgramDoesNothing) {
    // The loop writes once, then spins until the budget runs out and Run fails, and the write made
    // before failing stays. After DisableProgram the same commands change nothing and Execute
    // succeeds.
    Assembler a;
    a.Op(OP_MOVE, Abs(0x10), Imm(0xAB));
    a.Op(OP_JUMP, Assembler::Target(0));
    MachineRun run;
    EXPECT_FALSE(run.Run(a.Finish()));
    EXPECT_EQ(run.machine.ReadWord(0x10), 0xABu);
    run.machine.WriteWord(0x10, 0);
    DisableProgram(run.program.commands, run.program.commandCount);
    EXPECT_TRUE(run.Execute());
    EXPECT_EQ(run.machine.ReadWord(0x10), 0u);
}

TEST(FilterMachineBudget, EveryCommandCountsAndOnlyTransfersCheck) {
    // Each loop pass costs two units (the decrement and the taken jump); the run fails on the
    // transfer that brings the budget to zero.
    auto loop = []() {
        Assembler a;
        a.Op(OP_DECREMENT, R(0));
        a.Op(OP_JUMP_NOT_ZERO, Assembler::Target(0));
        return a.Finish();
    };
    MachineRun run;
    // R0 = budget/2 passes fits the budget, because the last jump is not taken; one pass more
    // fails.
    EXPECT_TRUE(run.Run(loop(), {(uint32_t)INSTRUCTION_BUDGET / 2}));
    EXPECT_FALSE(run.Run(loop(), {(uint32_t)INSTRUCTION_BUDGET / 2 + 1}));
}

// Exchanging with an immediate writes R0 into the command itself, and the prepared program is kept
// between Execute calls, so the second run reads the 7 stored by the first.
TEST(FilterMachinePersistence, WritesToImmediatesLastIntoLaterRuns) {
    Assembler a;
    a.Op(OP_EXCHANGE, R(0), Imm(10));
    MachineRun run;
    run.Prepare(a.Finish());
    ASSERT_TRUE(run.Execute({7}));
    EXPECT_EQ(run.machine.regs[0], 10u);
    ASSERT_TRUE(run.Execute({3}));
    EXPECT_EQ(run.machine.regs[0], 7u);
}

// The patterned memory must be byte-for-byte unchanged after a program that only returns, given
// these register values.
TEST(FilterMachineMemory, ReturnOnlyProgramChangesNothing) {
    MachineRun run;
    for (uint32_t i = 0; i < FILTER_MEMORY_SIZE; i++)
        run.machine.memory[i] = (uint8_t)(i * 7 + 1);
    std::vector<uint8_t> before(run.machine.memory, run.machine.memory + FILTER_MEMORY_SIZE);
    Assembler a;
    a.Op(OP_RETURN);
    ASSERT_TRUE(run.Run(a.Finish(), {1, 2, 3, GLOBAL_AREA_ADDR, 100, 0, 0}));
    EXPECT_EQ(0, memcmp(before.data(), run.machine.memory, FILTER_MEMORY_SIZE));
}

TEST(FilterMachineMemory, TopWordWritesStayInsideTheBlock) {
    Assembler a;
    // The word starting at FILTER_MEMORY_MASK must read back whole after being written.
    a.Op(OP_MOVE, Abs(FILTER_MEMORY_MASK), Imm(0xFFFFFFFF));
    a.Op(OP_MOVE, R(0), Abs(FILTER_MEMORY_MASK));
    MachineRun run;
    ASSERT_TRUE(run.Run(a.Finish()));
    EXPECT_EQ(run.machine.regs[0], 0xFFFFFFFFu);
}

TEST(FilterMachineStandard, StandardCommandRunsTheNativeFilter) {
    MachineRun run;
    // The commands are built by hand, with op1's value selecting the native filter through
    // OP_STANDARD.
    Command commands[2];
    memset(commands, 0, sizeof(commands));
    commands[0].opcode = OP_STANDARD;
    commands[0].op1.value = STD_DELTA;
    commands[1].opcode = OP_RETURN;
    const uint8_t input[] = {1, 2, 3, 4, 5, 6};
    run.machine.SetFilterMemory(0, input, sizeof(input));
    // R4 holds the block length 6, R3 the global area, and R7 the stack top.
    uint32_t regs[8] = {3, 0, 0, GLOBAL_AREA_ADDR, 6, 0, 0, FILTER_MEMORY_SIZE};
    memcpy(run.machine.regs, regs, sizeof(regs));
    ASSERT_TRUE(run.machine.ExecuteProgram(commands, 2));
    const uint8_t want[] = {255, 253, 251, 253, 249, 245};
    // The filter's output appears right after the six input bytes, and the global area at +0x20
    // holds 6.
    EXPECT_EQ(0, memcmp(run.machine.memory + 6, want, 6));
    EXPECT_EQ(run.machine.ReadWord(GLOBAL_AREA_ADDR + 0x20), 6u);
}

} // namespace
