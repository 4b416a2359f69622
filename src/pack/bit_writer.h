// Most-significant-bit-first bit output for the packer's LZ stream, the mirror of the decoder's
// bit reader. Bytes collect in a fixed buffer and go to a packed-data sink in large pieces;
// the last partial byte stays here until the stream is aligned or finished.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "pack/packed_sink.h"

class BitWriter {
public:
    BitWriter() {}
    ~BitWriter();
    BitWriter(const BitWriter&) = delete;
    BitWriter& operator=(const BitWriter&) = delete;

    // Allocates the byte buffer; false when out of memory.
    bool Init();
    // Forgets everything written and not yet handed out (a new entry's stream).
    void Reset() {
        used = 0;
        bitBuffer = 0;
        bitCount = 0;
        totalBits = 0;
    }
    // Appends the low n bits of value, most significant first. Precondition: 0 <= n <= 24.
    void PutBits(uint32_t value, int n) {
        bitBuffer = (bitBuffer << n) | (value & ((1u << n) - 1));
        bitCount += n;
        totalBits += (uint64_t)n;
        while (bitCount >= 8) {
            bitCount -= 8;
            bytes[used++] = (uint8_t)(bitBuffer >> bitCount);
        }
    }
    // Zero bits up to the next byte boundary.
    void AlignToByte() {
        if (bitCount > 0)
            PutBits(0, 8 - bitCount);
    }
    // True when enough whole bytes have collected to be worth handing out.
    bool WantsDrain() const { return used >= DRAIN_AT; }
    // Hands the whole bytes to out; the partial byte stays. False when the sink failed.
    bool Drain(PackedSink* out);
    // Bits written since the last Reset.
    uint64_t TotalBits() const { return totalBits; }

private:
    // Callers drain whenever WantsDrain says so and check it at least every thousand symbols
    // (each at most 64 bits) or after each table header, so the buffer never overflows.
    static const size_t CAPACITY = 1 << 17;
    static const size_t DRAIN_AT = CAPACITY / 2;

    uint8_t* bytes = nullptr;
    size_t used = 0;
    uint32_t bitBuffer = 0;
    int bitCount = 0;
    uint64_t totalBits = 0;
};
