// Record syntax: a first byte of flags and a length code, then the body, read by the decoder
// most significant bit first: the filter number (plus one), the block offset and length, the
// initial registers, and for a new program its code bytes.
#include "pack/filter_record.h"

#include "pack/forward_filters.h"

namespace {

const uint8_t FLAG_NUMBER = 0x80;
const uint8_t FLAG_LENGTH = 0x20;
const uint8_t FLAG_REGISTERS = 0x10;

// Most-significant-bit-first packing of the body.
class BodyBits {
public:
    explicit BodyBits(GrowArray<uint8_t>* out) : out(out) {}
    void Put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; i--) {
            current = (uint8_t)((current << 1) | ((value >> i) & 1));
            if (++count == 8) {
                out->Push(current);
                current = 0;
                count = 0;
            }
        }
    }
    // The decoder's variable-length numbers: 2 bits of kind, then 4, 8, 16 or 32 bits.
    void PutNumber(uint32_t v) {
        int kind = v < 16 ? 0 : v < 256 ? 1 : v < 65536 ? 2 : 3;
        static const int WIDTH[4] = {4, 8, 16, 32};
        Put((uint32_t)kind, 2);
        if (WIDTH[kind] == 32) {
            Put(v >> 16, 16);
            Put(v & 0xFFFF, 16);
        } else {
            Put(v, WIDTH[kind]);
        }
    }
    void Finish() {
        if (count > 0)
            Put(0, 8 - count);
    }

private:
    GrowArray<uint8_t>* out;
    uint8_t current = 0;
    int count = 0;
};

}  // namespace

void FilterProgramBook::Clear() {
    programCount = 0;
    lastProgram = 0;
}

bool FilterProgramBook::WriteRecord(const FilterInvocation& f, GrowArray<uint8_t>* out) {
    uint32_t codeSize = 0;
    const uint8_t* code = StandardFilterCode(f.type, &codeSize);
    if (code == nullptr)
        return false;
    int n = 0;
    while (n < programCount && programType[n] != f.type)
        n++;
    bool fresh = n == programCount;
    if (fresh && programCount == MAX_SENT_PROGRAMS)
        return false;

    GrowArray<uint8_t> body;
    BodyBits bits(&body);
    uint8_t first = 0;
    if (fresh || n != lastProgram) {
        first |= FLAG_NUMBER;
        bits.PutNumber((uint32_t)n + 1);
    }
    bits.PutNumber(f.offset);
    if (fresh || lastLength[n] != f.blockLength) {
        first |= FLAG_LENGTH;
        bits.PutNumber(f.blockLength);
    }
    if (f.registerMask != 0) {
        first |= FLAG_REGISTERS;
        bits.Put(f.registerMask, 7);
        for (int k = 0; k < 7; k++)
            if (f.registerMask & (1u << k))
                bits.PutNumber(f.registers[k]);
    }
    if (fresh) {
        bits.PutNumber(codeSize);
        for (uint32_t i = 0; i < codeSize; i++)
            bits.Put(code[i], 8);
    }
    bits.Finish();

    // Length code: 0-5 for 1-6 body bytes, 6 with one more byte (7-262), 7 with two.
    uint32_t length = (uint32_t)body.count;
    if (length <= 6) {
        out->Push((uint8_t)(first | (length - 1)));
    } else if (length <= 262) {
        out->Push((uint8_t)(first | 6));
        out->Push((uint8_t)(length - 7));
    } else {
        out->Push((uint8_t)(first | 7));
        out->Push((uint8_t)(length >> 8));
        out->Push((uint8_t)length);
    }
    for (uint32_t i = 0; i < length; i++)
        out->Push(body.items[i]);

    if (fresh) {
        programType[n] = f.type;
        programCount++;
    }
    lastProgram = n;
    lastLength[n] = f.blockLength;
    return true;
}
