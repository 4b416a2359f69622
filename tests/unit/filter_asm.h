// A small assembler for filter-machine bytecode, for tests: writes opcodes, operands and
// variable-length numbers bit by bit and closes the program with its checksum byte.
#pragma once
#include <stdint.h>

#include <vector>

#include "unpack/filter_vm.h"

namespace filter_asm {

enum ArgKind { ARG_NONE, ARG_REG, ARG_IMM, ARG_MEM, ARG_MEM_BASE, ARG_ABS };

struct Arg {
    ArgKind kind;
    uint32_t value;
    uint32_t base;
};

inline Arg R(uint32_t n) { return {ARG_REG, n, 0}; }
inline Arg Imm(uint32_t v) { return {ARG_IMM, v, 0}; }
inline Arg Mem(uint32_t reg) { return {ARG_MEM, reg, 0}; }
inline Arg Mem(uint32_t reg, uint32_t base) { return {ARG_MEM_BASE, reg, base}; }
inline Arg Abs(uint32_t address) { return {ARG_ABS, 0, address}; }
inline Arg None() { return {ARG_NONE, 0, 0}; }

inline bool HasByteForm(int op) {
    switch (op) {
    case OP_MOVE: case OP_COMPARE: case OP_ADD: case OP_SUBTRACT: case OP_INCREMENT:
    case OP_DECREMENT: case OP_XOR: case OP_AND: case OP_OR: case OP_TEST: case OP_NOT:
    case OP_SHIFT_LEFT: case OP_SHIFT_RIGHT: case OP_SHIFT_ARITH: case OP_NEGATE:
    case OP_EXCHANGE: case OP_MULTIPLY: case OP_DIVIDE: case OP_ADD_CARRY: case OP_SUB_BORROW:
        return true;
    default:
        return false;
    }
}

class BitWriter {
public:
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; i--) {
            if (bitCount % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= (uint8_t)(0x80 >> (bitCount % 8));
            bitCount++;
        }
    }
    // Picks the shortest form that reads back as `v`; `forceWide` uses the 32-bit form.
    void VarNumber(uint32_t v, bool forceWide = false) {
        if (forceWide) {
            Put(3, 2);
            Put(v, 32);
        } else if (v < 16) {
            Put(0, 2);
            Put(v, 4);
        } else if (v < 256) {
            Put(1, 2);
            Put(v, 8);
        } else if (v >= 0xFFFFFF00u) {
            Put(1, 2);
            Put(0, 4);
            Put(v & 0xFF, 8);
        } else if (v < 0x10000) {
            Put(2, 2);
            Put(v, 16);
        } else {
            Put(3, 2);
            Put(v, 32);
        }
    }
    std::vector<uint8_t> bytes;
    uint64_t bitCount = 0;
};

class Assembler {
public:
    Assembler() {
        w.Put(0, 8); // checksum, filled in by Finish
    }
    // Must come first if used at all.
    void StaticData(const std::vector<uint8_t>& data) {
        staticDone = true;
        w.Put(1, 1);
        w.VarNumber((uint32_t)data.size() - 1);
        for (uint8_t b : data)
            w.Put(b, 8);
    }
    // One command; returns its index. Jump and call immediates are written as given (the raw
    // encoded operand); use Target() for an absolute command index.
    uint32_t Op(int opcode, bool byteMode = false, Arg a = None(), Arg b = None()) {
        Begin();
        if (opcode < 8) {
            w.Put(0, 1);
            w.Put((uint32_t)opcode, 3);
        } else {
            w.Put((uint32_t)opcode + 24, 6);
        }
        if (HasByteForm(opcode))
            w.Put(byteMode ? 1 : 0, 1);
        if (a.kind != ARG_NONE)
            Operand(a, byteMode);
        if (b.kind != ARG_NONE)
            Operand(b, byteMode);
        return commandCount++;
    }
    uint32_t Op(int opcode, Arg a, Arg b = None()) { return Op(opcode, false, a, b); }
    // The operand that makes a branch go to command `index`.
    static Arg Target(uint32_t index) { return Imm(index + 256); }

    uint32_t Next() const { return commandCount; }

    std::vector<uint8_t> Finish() {
        Begin();
        std::vector<uint8_t> code = w.bytes;
        uint8_t check = 0;
        for (size_t i = 1; i < code.size(); i++)
            check ^= code[i];
        code[0] = check;
        return code;
    }

    BitWriter w;

private:
    void Begin() {
        if (!staticDone) {
            w.Put(0, 1);
            staticDone = true;
        }
    }
    void Operand(Arg a, bool byteMode) {
        switch (a.kind) {
        case ARG_REG:
            w.Put(1, 1);
            w.Put(a.value & 7, 3);
            break;
        case ARG_IMM:
            w.Put(0, 2);
            if (byteMode)
                w.Put(a.value & 0xFF, 8);
            else
                w.VarNumber(a.value);
            break;
        case ARG_MEM:
            w.Put(1, 2);
            w.Put(0, 1);
            w.Put(a.value & 7, 3);
            break;
        case ARG_MEM_BASE:
            w.Put(1, 2);
            w.Put(2, 2);
            w.Put(a.value & 7, 3);
            w.VarNumber(a.base);
            break;
        case ARG_ABS:
            w.Put(1, 2);
            w.Put(3, 2);
            w.VarNumber(a.base);
            break;
        case ARG_NONE:
            break;
        }
    }
    bool staticDone = false;
    uint32_t commandCount = 0;
};

} // namespace filter_asm
