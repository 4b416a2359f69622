// Execution of prepared filter programs: one switch over the opcodes, all arithmetic on unsigned
// 32-bit values so that any operand, shift count or divisor has a defined result.
#include <string.h>

#include "unpack/filter_vm.h"
#include "unpack/standard_filters.h"

namespace {

// Where an operand's value lives for the duration of one command: a register or the operand's
// own value field (host words), or a byte address in filter memory (little-endian).
struct Location {
    // Exactly one of the two pointers is set per operand: word for a register or an immediate
    // value, bytes for a memory operand.
    uint32_t* word;
    uint8_t* bytes;
};

// Byte mode reads only the low byte of a word or the single byte at the address; word mode
// assembles four bytes little-endian, so bytes 01 02 03 04 give 0x04030201.
inline uint32_t Load(const Location& at, bool byteMode) {
    if (at.word != nullptr)
        return byteMode ? (*at.word & 0xFF) : *at.word;
    if (byteMode)
        return at.bytes[0];
    return (uint32_t)at.bytes[0] | (uint32_t)at.bytes[1] << 8 | (uint32_t)at.bytes[2] << 16 |
           (uint32_t)at.bytes[3] << 24;
}

// In byte mode a word target keeps its upper 24 bits and only the low byte is replaced; a memory
// target gets one byte written instead of four.
inline void Store(const Location& at, bool byteMode, uint32_t value) {
    if (at.word != nullptr) {
        *at.word = byteMode ? ((*at.word & ~0xFFu) | (value & 0xFF)) : value;
        return;
    }
    at.bytes[0] = (uint8_t)value;
    if (byteMode)
        return;
    at.bytes[1] = (uint8_t)(value >> 8);
    at.bytes[2] = (uint8_t)(value >> 16);
    at.bytes[3] = (uint8_t)(value >> 24);
}

// Gives FLAG_Z for a zero result, otherwise FLAG_S only when r has the same bit set that FLAG_S
// selects, and never both.
inline uint32_t ZeroOrSign(uint32_t r) {
    return r == 0 ? FLAG_Z : (r & FLAG_S);
}

// Arithmetic right shift written out, so it does not depend on how signed shifts behave.
inline uint32_t ShiftArith(uint32_t x, uint32_t s) {
    uint32_t r = x >> s;
    // The vacated high bits are filled with ones when the sign bit is set; for example x =
    // 0x80000000, s = 4 gives 0x08000000 | 0xF0000000 = 0xF8000000.
    if ((x & 0x80000000u) != 0 && s != 0)
        r |= ~(0xFFFFFFFFu >> s);
    return r;
}

} // namespace

bool FilterMachine::ExecuteProgram(Command* commands, uint32_t count) {
    // Every command costs one unit of budget, but only a taken jump, call or return checks it, so
    // a run that never jumps always reaches its end.
    int64_t budget = instructionBudget;
    uint32_t ip = 0;
    while (ip < count) {
        Command* cmd = &commands[ip];
        Location a = {nullptr, nullptr};
        Location b = {nullptr, nullptr};
        Operand* ops[2] = {&cmd->op1, &cmd->op2};
        Location* locs[2] = {&a, &b};
        for (int k = 0; k < 2; k++) {
            Operand* op = ops[k];
            // Register numbers wrap to 0..7, and memory addresses are wrapped by
            // FILTER_MEMORY_MASK. An immediate operand points at the command's own value field, so
            // storing to it changes that command.
            if (op->kind == OPERAND_REGISTER)
                locs[k]->word = &regs[op->value & 7];
            else if (op->kind == OPERAND_MEMORY)
                locs[k]->bytes = memory + ((op->hasRegister ? regs[op->value & 7] + op->base : op->base) &
                                           FILTER_MEMORY_MASK);
            else
                locs[k]->word = &op->value;
        }
        const bool bm = cmd->byteMode;
        bool transfer = false;
        uint32_t target = 0;

        switch (cmd->opcode) {
        case OP_MOVE:
            Store(a, bm, Load(b, bm));
            break;
        case OP_COMPARE: {
            uint32_t x = Load(a, bm);
            uint32_t r = x - Load(b, bm);
            // C marks a borrow, which shows as the wrapped difference exceeding x; for example 1 -
            // 2 = 0xFFFFFFFF > 1 sets C and the sign bit.
            flags = r == 0 ? FLAG_Z : ((r > x ? FLAG_C : 0) | (r & FLAG_S));
            break;
        }
        case OP_ADD: {
            uint32_t x = Load(a, bm);
            uint32_t r = x + Load(b, bm);
            // The carry is detected on the masked sum; for example 0xF0 + 0x20 = 0x110, masked to
            // 0x10, which is below 0xF0 and so sets C.
            if (bm) {
                r &= 0xFF;
                flags = (r < x ? FLAG_C : 0) | (r == 0 ? FLAG_Z : ((r & 0x80) ? FLAG_S : 0));
            } else {
                flags = (r < x ? FLAG_C : 0) | ZeroOrSign(r);
            }
            Store(a, bm, r);
            break;
        }
        case OP_SUBTRACT: {
            uint32_t x = Load(a, bm);
            uint32_t r = x - Load(b, bm);
            flags = r == 0 ? FLAG_Z : ((r > x ? FLAG_C : 0) | (r & FLAG_S));
            Store(a, bm, r);
            break;
        }
        case OP_INCREMENT: {
            uint32_t r = Load(a, bm) + 1;
            if (bm)
                r &= 0xFF;
            flags = ZeroOrSign(r);
            Store(a, bm, r);
            break;
        }
        case OP_DECREMENT: {
            uint32_t r = Load(a, bm) - 1;
            flags = ZeroOrSign(r);
            Store(a, bm, r);
            break;
        }
        case OP_XOR:
        case OP_AND:
        case OP_OR:
        // TEST computes the same AND and flags but leaves the destination unchanged.
        case OP_TEST: {
            uint32_t x = Load(a, bm), y = Load(b, bm);
            uint32_t r = cmd->opcode == OP_XOR ? (x ^ y) : cmd->opcode == OP_OR ? (x | y) : (x & y);
            flags = ZeroOrSign(r);
            if (cmd->opcode != OP_TEST)
                Store(a, bm, r);
            break;
        }
        case OP_NOT:
            Store(a, bm, ~Load(a, bm));
            break;
        case OP_SHIFT_LEFT: {
            uint32_t x = Load(a, bm), y = Load(b, bm);
            uint32_t r = x << (y & 31);
            // The carry is bit 31 of x shifted one place less, which is the last bit pushed out;
            // for example x = 0x40000001 and y = 2 give r = 4 with C set.
            flags = ZeroOrSign(r) | (((x << ((y - 1) & 31)) & 0x80000000u) ? FLAG_C : 0);
            Store(a, bm, r);
            break;
        }
        case OP_SHIFT_RIGHT:
        case OP_SHIFT_ARITH: {
            uint32_t x = Load(a, bm), y = Load(b, bm);
            uint32_t r = cmd->opcode == OP_SHIFT_RIGHT ? x >> (y & 31) : ShiftArith(x, y & 31);
            flags = ZeroOrSign(r) | ((x >> ((y - 1) & 31)) & FLAG_C);
            Store(a, bm, r);
            break;
        }
        case OP_NEGATE: {
            uint32_t r = 0u - Load(a, bm);
            // Any nonzero operand sets C.
            flags = r == 0 ? FLAG_Z : ((r & FLAG_S) | FLAG_C);
            Store(a, bm, r);
            break;
        }
        case OP_MULTIPLY:
            Store(a, bm, Load(a, bm) * Load(b, bm));
            break;
        case OP_DIVIDE: {
            uint32_t y = Load(b, bm);
            // A zero divisor leaves the destination and the flags untouched.
            if (y != 0)
                Store(a, bm, Load(a, bm) / y);
            break;
        }
        case OP_ADD_CARRY: {
            uint32_t c = flags & FLAG_C;
            uint32_t x = Load(a, bm);
            uint32_t r = x + Load(b, bm) + c;
            if (bm)
                r &= 0xFF;
            // When b + c wraps all the way round, the sum equals x, so r == x with a carry in also
            // means a carry out; for example 5 + 0xFFFFFFFF + 1 = 5 sets C.
            flags = ((r < x || (r == x && c != 0)) ? FLAG_C : 0) | ZeroOrSign(r);
            Store(a, bm, r);
            break;
        }
        case OP_SUB_BORROW: {
            uint32_t c = flags & FLAG_C;
            uint32_t x = Load(a, bm);
            uint32_t r = x - Load(b, bm) - c;
            if (bm)
                r &= 0xFF;
            flags = ((r > x || (r == x && c != 0)) ? FLAG_C : 0) | ZeroOrSign(r);
            Store(a, bm, r);
            break;
        }
        case OP_MOVE_ZERO_EXT:
            // Both extending moves read only the low byte of b and always write a full word; the
            // sign-extending form turns 0x80 into 0xFFFFFF80.
            Store(a, false, Load(b, true));
            break;
        case OP_MOVE_SIGN_EXT: {
            uint32_t v = Load(b, true);
            Store(a, false, (v & 0x80) ? (v | 0xFFFFFF00u) : v);
            break;
        }
        case OP_EXCHANGE: {
            // Both values are loaded before either store, so neither store overwrites a value that
            // is still to be read.
            uint32_t x = Load(a, bm), y = Load(b, bm);
            Store(a, bm, y);
            Store(b, bm, x);
            break;
        }
        case OP_PUSH:
            // regs[7] acts as the stack pointer, which is decremented by 4 before each word is
            // written.
            regs[7] -= 4;
            WriteWord(regs[7], Load(a, false));
            break;
        case OP_POP:
            Store(a, false, ReadWord(regs[7]));
            regs[7] += 4;
            break;
        case OP_PUSH_ALL: {
            uint32_t sp = regs[7];
            for (uint32_t k = 0; k < 8; k++)
                WriteWord(sp - 4 - 4 * k, regs[k]);
            regs[7] = sp - 32;
            break;
        }
        case OP_POP_ALL: {
            uint32_t sp = regs[7];
            for (uint32_t k = 0; k < 8; k++)
                regs[7 - k] = ReadWord(sp + 4 * k);
            break;
        }
        case OP_PUSH_FLAGS:
            regs[7] -= 4;
            WriteWord(regs[7], flags);
            break;
        case OP_POP_FLAGS:
            flags = ReadWord(regs[7]);
            regs[7] += 4;
            break;
        case OP_JUMP:
        case OP_JUMP_ZERO:
        case OP_JUMP_NOT_ZERO:
        case OP_JUMP_SIGN:
        case OP_JUMP_NOT_SIGN:
        case OP_JUMP_BELOW:
        case OP_JUMP_BELOW_EQUAL:
        case OP_JUMP_ABOVE:
        case OP_JUMP_ABOVE_EQUAL: {
            bool z = (flags & FLAG_Z) != 0, s = (flags & FLAG_S) != 0, c = (flags & FLAG_C) != 0;
            switch (cmd->opcode) {
            case OP_JUMP: transfer = true; break;
            case OP_JUMP_ZERO: transfer = z; break;
            case OP_JUMP_NOT_ZERO: transfer = !z; break;
            case OP_JUMP_SIGN: transfer = s; break;
            case OP_JUMP_NOT_SIGN: transfer = !s; break;
            case OP_JUMP_BELOW: transfer = c; break;
            case OP_JUMP_BELOW_EQUAL: transfer = c || z; break;
            case OP_JUMP_ABOVE: transfer = !c && !z; break;
            // Only OP_JUMP_ABOVE_EQUAL reaches the default, which takes the jump when C is clear.
            default: transfer = !c; break;
            }
            if (transfer)
                target = Load(a, false);
            break;
        }
        case OP_CALL:
            regs[7] -= 4;
            // The stored return address is the index of the next command, not a byte address.
            WriteWord(regs[7], ip + 1);
            transfer = true;
            target = Load(a, false);
            break;
        case OP_RETURN: {
            // A stack pointer outside filter memory, as with an empty stack at its top, ends the
            // program successfully, as does a return index past the last command.
            if (regs[7] >= FILTER_MEMORY_SIZE)
                return true;
            target = ReadWord(regs[7]);
            if (target >= count)
                return true;
            if (--budget <= 0)
                return false;
            regs[7] += 4;
            ip = target;
            // Skips the common tail, because ip and the budget have already been updated here.
            continue;
        }
        case OP_STANDARD:
            // op1.value selects which standard filter is run.
            RunStandardFilter(this, (int)cmd->op1.value);
            break;
        default: // OP_IGNORED and anything else
            break;
        }

        if (transfer) {
            // A jump target past the end of the program ends the run normally; only exhausting the
            // budget makes the result false.
            if (target >= count)
                return true;
            if (--budget <= 0)
                return false;
            ip = target;
        } else {
            ip++;
            budget--;
        }
    }
    // Only reachable when the caller's commands do not end in OP_RETURN.
    return true;
}
