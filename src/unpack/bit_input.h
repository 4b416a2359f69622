// Most-significant-bit-first reader over a 32 KiB byte buffer: the LZ decoder's packed input,
// filter records and filter program code all read through it. The buffer carries slack bytes
// after its 32 KiB so that a reader that ran a little past its valid data never leaves it.
#pragma once
#include <stddef.h>
#include <stdint.h>

const int32_t INPUT_BUFFER_SIZE = 0x8000;
// Bytes after INPUT_BUFFER_SIZE that reads may touch; their values do not matter. Large
// enough for the longest unchecked run of reads any user makes past its data end.
const int32_t INPUT_BUFFER_SLACK = 64;

class BitReader {
public:
    // Allocates the buffer (zero-filled); out of memory ends the run.
    BitReader();
    ~BitReader();
    BitReader(const BitReader&) = delete;
    BitReader& operator=(const BitReader&) = delete;

    // The next 16 bits, not consumed. Reads the three bytes from inputPos on.
    // Precondition: 0 <= inputPos <= INPUT_BUFFER_SIZE + INPUT_BUFFER_SLACK - 4.
    uint32_t PeekBits() const {
        const uint8_t* p = inputBuffer + inputPos;
        uint32_t v = ((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) | p[2];
        return (v >> (8 - inputBit)) & 0xFFFF;
    }
    void SkipBits(int32_t n) {
        inputBit += n;
        inputPos += inputBit >> 3;
        inputBit &= 7;
    }
    // The next n bits (1..16), most significant first, consumed.
    uint32_t GetBits(int32_t n) {
        uint32_t v = PeekBits() >> (16 - n);
        SkipBits(n);
        return v;
    }
    // Byte position of the next unread bit, for callers that bound their reads.
    int32_t BytePosition() const { return inputPos; }

    // Fills the buffer with min(size, INPUT_BUFFER_SIZE) bytes, zeros after them, and
    // rewinds to the first bit.
    void Load(const uint8_t* data, size_t size);
    void Rewind() { inputPos = inputBit = 0; }

    uint8_t* inputBuffer;
    int32_t inputPos = 0;
    int32_t inputBit = 0;
};
