// The filter machine: a small 32-bit register machine with its own masked memory on which the
// data-filter programs of the compressed stream run. Programs are untrusted: every address is
// masked, every operation is defined for every operand, and a run is bounded by a budget.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "unpack/bit_input.h"

const uint32_t FILTER_MEMORY_SIZE = 0x40000;
const uint32_t FILTER_MEMORY_MASK = 0x3FFFF;
// 32-bit accesses at addresses up to FILTER_MEMORY_MASK land in these extra bytes, not outside.
const uint32_t FILTER_MEMORY_SLACK = 4;
const uint32_t GLOBAL_AREA_ADDR = 0x3C000;
const uint32_t GLOBAL_AREA_SIZE = 0x2000;
const int32_t INSTRUCTION_BUDGET = 25000000;

const uint32_t FLAG_C = 1;
const uint32_t FLAG_Z = 2;
const uint32_t FLAG_S = 0x80000000u;

enum FilterOpcode {
    OP_MOVE = 0,
    OP_COMPARE = 1,
    OP_ADD = 2,
    OP_SUBTRACT = 3,
    OP_JUMP_ZERO = 4,
    OP_JUMP_NOT_ZERO = 5,
    OP_INCREMENT = 6,
    OP_DECREMENT = 7,
    OP_JUMP = 8,
    OP_XOR = 9,
    OP_AND = 10,
    OP_OR = 11,
    OP_TEST = 12,
    OP_JUMP_SIGN = 13,
    OP_JUMP_NOT_SIGN = 14,
    OP_JUMP_BELOW = 15,
    OP_JUMP_BELOW_EQUAL = 16,
    OP_JUMP_ABOVE = 17,
    OP_JUMP_ABOVE_EQUAL = 18,
    OP_PUSH = 19,
    OP_POP = 20,
    OP_CALL = 21,
    OP_RETURN = 22,
    OP_NOT = 23,
    OP_SHIFT_LEFT = 24,
    OP_SHIFT_RIGHT = 25,
    OP_SHIFT_ARITH = 26,
    OP_NEGATE = 27,
    OP_PUSH_ALL = 28,
    OP_POP_ALL = 29,
    OP_PUSH_FLAGS = 30,
    OP_POP_FLAGS = 31,
    OP_MOVE_ZERO_EXT = 32,
    OP_MOVE_SIGN_EXT = 33,
    OP_EXCHANGE = 34,
    OP_MULTIPLY = 35,
    OP_DIVIDE = 36,
    OP_ADD_CARRY = 37,
    OP_SUB_BORROW = 38,
    OP_IGNORED = 39,
    OP_STANDARD = 40 // internal: runs a natively implemented standard filter
};

enum OperandKind { OPERAND_NONE = 0, OPERAND_REGISTER, OPERAND_IMMEDIATE, OPERAND_MEMORY };

// A decoded operand. The location it refers to is resolved when a command runs:
// register: regs[value]; immediate and none: the operand's own `value` (writes to it persist in
// the prepared program); memory: (regs[value] + base) & FILTER_MEMORY_MASK when `hasRegister`,
// else base & FILTER_MEMORY_MASK.
struct Operand {
    uint8_t kind;
    bool hasRegister;
    uint32_t value;
    uint32_t base;
};

struct Command {
    int32_t opcode;
    bool byteMode;
    Operand op1;
    Operand op2;
};

// A prepared program: its commands (the last one is always OP_RETURN) and its constant data.
// Owns both blocks; Release frees them. Copying the struct copies the pointers, not the blocks.
struct FilterProgram {
    Command* commands;
    uint32_t commandCount;
    uint8_t* staticData;
    uint32_t staticSize;

    void Release();
};

// Makes a program do nothing on every later run by turning its first command into a plain
// return (after a run of it ran out of budget). A count of 0 is left alone.
void DisableProgram(Command* commands, uint32_t count);

// The variable-length number of filter records and programs. Reader is any bit reader with
// `uint32_t PeekBits()` (the next 16 bits, MSB first) and `SkipBits(n)`; this reads at most 34
// bits. Precondition: the reader's buffer has readable bytes for that many bits past its position.
template <class Reader>
uint32_t ReadVarNumber(Reader& reader) {
    uint32_t v = reader.PeekBits();
    switch (v & 0xC000) {
    case 0:
        reader.SkipBits(6);
        return (v >> 10) & 15;
    case 0x4000:
        if ((v & 0x3C00) == 0) {
            reader.SkipBits(14);
            return 0xFFFFFF00u | ((v >> 2) & 0xFF);
        }
        reader.SkipBits(10);
        return (v >> 6) & 0xFF;
    case 0x8000:
        reader.SkipBits(2);
        v = reader.PeekBits();
        reader.SkipBits(16);
        return v;
    default:
        reader.SkipBits(2);
        v = reader.PeekBits() << 16;
        reader.SkipBits(16);
        v |= reader.PeekBits();
        reader.SkipBits(16);
        return v;
    }
}

class FilterMachine {
public:
    FilterMachine();
    ~FilterMachine();
    FilterMachine(const FilterMachine&) = delete;
    FilterMachine& operator=(const FilterMachine&) = delete;

    // Allocates the memory on the first call (zero-filled); later calls do nothing. Out of memory
    // ends the run through FaultOutOfMemory.
    void AllocateMemory();
    bool HasMemory() const { return memory != nullptr; }

    // Copies min(size, FILTER_MEMORY_SIZE - destination) bytes to memory + destination (overlap
    // safe, so a result inside memory may be moved to address 0). Does nothing when destination
    // >= FILTER_MEMORY_SIZE or the data already is there. Precondition: HasMemory().
    void SetFilterMemory(uint32_t destination, const uint8_t* data, uint32_t size);

    // Little-endian word access at (address & FILTER_MEMORY_MASK). Precondition: HasMemory().
    uint32_t ReadWord(uint32_t address) const;
    void WriteWord(uint32_t address, uint32_t value);

    // Decodes `size` bytes of bytecode into `program`, which must be empty (zeroed) on entry;
    // the caller releases it. Commands come from the first INPUT_BUFFER_SIZE bytes at most. A
    // failed checksum yields a program that only returns; a standard filter becomes one
    // OP_STANDARD command. Out of memory ends the run. Does not need the memory.
    void PrepareProgram(const uint8_t* code, uint32_t size, FilterProgram* program);

    // Runs prepared commands on the current registers, flags and memory (immediates written by
    // the program are changed in `commands`). Returns false when the instruction budget ran out.
    // Preconditions: HasMemory(); count >= 1.
    bool ExecuteProgram(Command* commands, uint32_t count);

    uint32_t regs[8];
    uint32_t flags;
    // Instructions one run may take, INSTRUCTION_BUDGET unless a test or fuzz target lowers it
    // so that looping programs end sooner.
    int32_t instructionBudget;
    // FILTER_MEMORY_SIZE + FILTER_MEMORY_SLACK bytes, or null before AllocateMemory.
    uint8_t* memory;

private:
    void DecodeOperand(bool byteMode, Operand* op);
    // Program bytecode is parsed from its own buffer, apart from the packed input.
    BitReader codeReader;
};
