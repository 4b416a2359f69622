// The filter machine's memory and the preparation of programs: bytecode is decoded once into
// commands with resolved branch targets, so runs never touch bits again.
#include "unpack/filter_vm.h"

#include <stdlib.h>
#include <string.h>

#include "platform/fault.h"
#include "unpack/standard_filters.h"

// ---------------------------------------------------------------- opcode table

namespace {

// Marks commands whose immediate operand is a command index, which PrepareProgram relocates.
enum BranchKind { BRANCH_NONE = 0, BRANCH_JUMP, BRANCH_CALL };

// Per-opcode shape: operand count, whether a byte-mode bit follows the opcode, and branch kind.
// Indexed by decoded opcodes 0..39 only; OP_STANDARD is built directly and is never looked up.
struct OpcodeInfo {
    uint8_t operands;
    bool hasByteForm;
    uint8_t branch;
};

const OpcodeInfo OPCODE_INFO[OP_IGNORED + 1] = {
    {2, true, BRANCH_NONE},  // OP_MOVE
    {2, true, BRANCH_NONE},  // OP_COMPARE
    {2, true, BRANCH_NONE},  // OP_ADD
    {2, true, BRANCH_NONE},  // OP_SUBTRACT
    {1, false, BRANCH_JUMP}, // OP_JUMP_ZERO
    {1, false, BRANCH_JUMP}, // OP_JUMP_NOT_ZERO
    {1, true, BRANCH_NONE},  // OP_INCREMENT
    {1, true, BRANCH_NONE},  // OP_DECREMENT
    {1, false, BRANCH_JUMP}, // OP_JUMP
    {2, true, BRANCH_NONE},  // OP_XOR
    {2, true, BRANCH_NONE},  // OP_AND
    {2, true, BRANCH_NONE},  // OP_OR
    {2, true, BRANCH_NONE},  // OP_TEST
    {1, false, BRANCH_JUMP}, // OP_JUMP_SIGN
    {1, false, BRANCH_JUMP}, // OP_JUMP_NOT_SIGN
    {1, false, BRANCH_JUMP}, // OP_JUMP_BELOW
    {1, false, BRANCH_JUMP}, // OP_JUMP_BELOW_EQUAL
    {1, false, BRANCH_JUMP}, // OP_JUMP_ABOVE
    {1, false, BRANCH_JUMP}, // OP_JUMP_ABOVE_EQUAL
    {1, false, BRANCH_NONE}, // OP_PUSH
    {1, false, BRANCH_NONE}, // OP_POP
    {1, false, BRANCH_CALL}, // OP_CALL
    {0, false, BRANCH_NONE}, // OP_RETURN
    {1, true, BRANCH_NONE},  // OP_NOT
    {2, true, BRANCH_NONE},  // OP_SHIFT_LEFT
    {2, true, BRANCH_NONE},  // OP_SHIFT_RIGHT
    {2, true, BRANCH_NONE},  // OP_SHIFT_ARITH
    {1, true, BRANCH_NONE},  // OP_NEGATE
    {0, false, BRANCH_NONE}, // OP_PUSH_ALL
    {0, false, BRANCH_NONE}, // OP_POP_ALL
    {0, false, BRANCH_NONE}, // OP_PUSH_FLAGS
    {0, false, BRANCH_NONE}, // OP_POP_FLAGS
    {2, false, BRANCH_NONE}, // OP_MOVE_ZERO_EXT
    {2, false, BRANCH_NONE}, // OP_MOVE_SIGN_EXT
    {2, true, BRANCH_NONE},  // OP_EXCHANGE
    {2, true, BRANCH_NONE},  // OP_MULTIPLY
    {2, true, BRANCH_NONE},  // OP_DIVIDE
    {2, true, BRANCH_NONE},  // OP_ADD_CARRY
    {2, true, BRANCH_NONE},  // OP_SUB_BORROW
    {0, false, BRANCH_NONE}, // OP_IGNORED
};

// Grows like the project's growable arrays: a quarter plus 32 items at a time.
void AppendCommand(FilterProgram* program, uint32_t* capacity, const Command& command) {
    if (program->commandCount == *capacity) {
        // Capacity grows 0, 32, 72, 122, and so on.
        uint32_t grown = *capacity + *capacity / 4 + 32;
        void* block = realloc(program->commands, (size_t)grown * sizeof(Command));
        if (block == nullptr)
            FaultOutOfMemory();
        program->commands = (Command*)block;
        *capacity = grown;
    }
    program->commands[program->commandCount++] = command;
}

} // namespace

// ---------------------------------------------------------------- programs

void FilterProgram::Release() {
    free(commands);
    free(staticData);
    // Zeroing leaves the empty program that PrepareProgram needs, and makes a second Release
    // harmless.
    commands = nullptr;
    staticData = nullptr;
    commandCount = 0;
    staticSize = 0;
}

void DisableProgram(Command* commands, uint32_t count) {
    if (count == 0)
        return;
    memset(&commands[0], 0, sizeof(Command));
    commands[0].opcode = OP_RETURN;
}

// ---------------------------------------------------------------- memory

FilterMachine::FilterMachine() : flags(0), instructionBudget(INSTRUCTION_BUDGET), memory(nullptr) {
    memset(regs, 0, sizeof(regs));
}

FilterMachine::~FilterMachine() {
    free(memory);
}

void FilterMachine::AllocateMemory() {
    if (memory != nullptr)
        return;
    memory = (uint8_t*)calloc(1, FILTER_MEMORY_SIZE + FILTER_MEMORY_SLACK);
    if (memory == nullptr)
        FaultOutOfMemory();
}

void FilterMachine::SetFilterMemory(uint32_t destination, const uint8_t* data, uint32_t size) {
    // The copy is skipped when the data already sits at the destination, as with a chained result
    // that is already at address 0.
    if (destination >= FILTER_MEMORY_SIZE || data == memory + destination)
        return;
    uint32_t room = FILTER_MEMORY_SIZE - destination;
    uint32_t n = size < room ? size : room;
    if (n > 0)
        memmove(memory + destination, data, n);
}

uint32_t FilterMachine::ReadWord(uint32_t address) const {
    // The mask keeps the start in memory; a word at an address up to the mask spills into the 4
    // slack bytes.
    const uint8_t* p = memory + (address & FILTER_MEMORY_MASK);
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void FilterMachine::WriteWord(uint32_t address, uint32_t value) {
    uint8_t* p = memory + (address & FILTER_MEMORY_MASK);
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
    p[2] = (uint8_t)(value >> 16);
    p[3] = (uint8_t)(value >> 24);
}

// ---------------------------------------------------------------- preparation

void FilterMachine::DecodeOperand(bool byteMode, Operand* op) {
    // Top bit 1 means a register in the next 3 bits (4 bits in all). Prefix 00 means an immediate:
    // 8 bits in byte mode, otherwise a variable number. Prefix 010 is memory at a register (6
    // bits), 0110 memory at register plus a variable base (7 bits), and 0111 memory at a variable
    // base only.
    uint32_t v = codeReader.PeekBits();
    if (v & 0x8000) {
        op->kind = OPERAND_REGISTER;
        op->value = (v >> 12) & 7;
        codeReader.SkipBits(4);
    } else if ((v & 0xC000) == 0) {
        op->kind = OPERAND_IMMEDIATE;
        if (byteMode) {
            op->value = (v >> 6) & 0xFF;
            codeReader.SkipBits(10);
        } else {
            codeReader.SkipBits(2);
            op->value = ReadVarNumber(codeReader);
        }
    } else {
        op->kind = OPERAND_MEMORY;
        if ((v & 0x2000) == 0) {
            op->hasRegister = true;
            op->value = (v >> 10) & 7;
            op->base = 0;
            codeReader.SkipBits(6);
        } else if ((v & 0x1000) == 0) {
            op->hasRegister = true;
            op->value = (v >> 9) & 7;
            codeReader.SkipBits(7);
            op->base = ReadVarNumber(codeReader);
        } else {
            op->hasRegister = false;
            op->value = 0;
            codeReader.SkipBits(4);
            op->base = ReadVarNumber(codeReader);
        }
    }
}

void FilterMachine::PrepareProgram(const uint8_t* code, uint32_t size, FilterProgram* program) {
    // Commands come only from the part of the code the reader holds; one command reads far
    // fewer than INPUT_BUFFER_SLACK bytes past it, so decoding stays inside the buffer.
    codeReader.Load(code, size);
    uint32_t limit = size < (uint32_t)INPUT_BUFFER_SIZE ? size : (uint32_t)INPUT_BUFFER_SIZE;
    uint32_t capacity = 0;
    Command command;

    // The checksum passes when the XOR of bytes 1..size-1 equals byte 0; e.g. {0x03, 0x01, 0x02}
    // passes since 1 ^ 2 = 3. A failure leaves only the final return.
    uint8_t check = 0;
    for (uint32_t i = 1; i < size; i++)
        check ^= code[i];
    codeReader.SkipBits(8);

    if (size > 0 && check == code[0]) {
        int type = FindStandardFilter(code, size);
        if (type != STD_NONE) {
            memset(&command, 0, sizeof(command));
            command.opcode = OP_STANDARD;
            command.op1.value = (uint32_t)type;
            AppendCommand(program, &capacity, command);
            // With a limit of 0, both decoding loops stop at once, so a standard filter gets
            // neither static data nor bytecode commands.
            limit = 0;
        }

        if (codeReader.GetBits(1)) {
            // The count is stored minus one. The data grows in 256-byte steps and stops at the
            // limit even if fewer bytes were read.
            uint32_t n = ReadVarNumber(codeReader) + 1;
            for (uint32_t i = 0; i < n && (uint32_t)codeReader.BytePosition() < limit; i++) {
                if ((program->staticSize & 0xFF) == 0) {
                    void* block = realloc(program->staticData, program->staticSize + 0x100);
                    if (block == nullptr)
                        FaultOutOfMemory();
                    program->staticData = (uint8_t*)block;
                }
                program->staticData[program->staticSize++] = (uint8_t)codeReader.GetBits(8);
            }
        }

        while ((uint32_t)codeReader.BytePosition() < limit) {
            memset(&command, 0, sizeof(command));
            uint32_t v = codeReader.PeekBits();
            if ((v & 0x8000) == 0) {
                // A 0 prefix with 4 bits gives opcodes 0..15. A 1 prefix with 5 bits gives (v >>
                // 10) - 24, which is 8..39; e.g. 101000 is 40, giving 16.
                command.opcode = (int32_t)(v >> 12);
                codeReader.SkipBits(4);
            } else {
                command.opcode = (int32_t)(v >> 10) - 24;
                codeReader.SkipBits(6);
            }
            const OpcodeInfo& info = OPCODE_INFO[command.opcode];
            if (info.hasByteForm)
                command.byteMode = codeReader.GetBits(1) != 0;
            if (info.operands >= 1)
                DecodeOperand(command.byteMode, &command.op1);
            if (info.operands == 2)
                DecodeOperand(command.byteMode, &command.op2);
            if (info.operands == 1 && info.branch != BRANCH_NONE && command.op1.kind == OPERAND_IMMEDIATE) {
                uint32_t d = command.op1.value;
                // Targets of 256 and up are absolute, at d - 256. Smaller ones are relative to
                // this command: 136..255 subtract 264, 16..135 subtract 8, 8..15 subtract 16 and
                // 0..7 stay. E.g. d = 8 at command 20 targets command 12.
                if (d >= 256) {
                    d -= 256;
                } else {
                    if (d >= 136)
                        d -= 264;
                    else if (d >= 16)
                        d -= 8;
                    else if (d >= 8)
                        d -= 16;
                    d += program->commandCount;
                }
                command.op1.value = d;
            }
            AppendCommand(program, &capacity, command);
        }
    }

    memset(&command, 0, sizeof(command));
    // Every program ends in a return, including empty and failed ones, so ExecuteProgram always
    // gets a count of at least 1.
    command.opcode = OP_RETURN;
    AppendCommand(program, &capacity, command);
}
