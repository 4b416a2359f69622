// The carry-less range decoder under the PPM model, and the byte source it pulls from. The
// packer's range encoder (pack/ppm_encoder.h) mirrors it step for step.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Packed bytes for the range decoder. The LZ decoder feeds it from its input buffer (refilling
// near the end); tests and the packer's checks feed it from memory. It must always deliver a
// byte: past the end of the data it returns filler, and the damage then shows up as a failed
// symbol, an escape code or the entry's CRC check.
class PpmByteSource {
public:
    virtual ~PpmByteSource() {}
    virtual uint8_t NextByte() = 0;
};

// Byte source over a memory block; gives 0 past the end and counts how far it overran.
class MemoryByteSource : public PpmByteSource {
public:
    MemoryByteSource(const uint8_t* data, size_t size) : data(data), size(size) {}
    uint8_t NextByte() override {
        if (pos < size)
            return data[pos++];
        overrun++;
        return 0;
    }
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    size_t overrun = 0;
};

// One coding step: the symbol's interval [lowCount, highCount) out of scale.
struct PpmInterval {
    uint32_t lowCount;
    uint32_t highCount;
    uint32_t scale;
};

const uint32_t RANGE_TOP = 1u << 24;
const uint32_t RANGE_BOTTOM = 1u << 15;
// Binary contexts code against a fixed total of 2^14 (range >> 14 equals range / 2^14).
const int32_t RANGE_BINARY_SHIFT = 14;

class RangeDecoder {
public:
    // Reads the first four bytes of code. source must outlive its use.
    void Start(PpmByteSource* byteSource) {
        source = byteSource;
        low = code = 0;
        range = 0xFFFFFFFFu;
        for (int i = 0; i < 4; i++)
            code = (code << 8) | source->NextByte();
    }
    // The count of the next symbol out of scale. Returns false when the range left is too
    // small to split into scale parts (only damaged data or a broken model gets there).
    bool GetCount(uint32_t scale, uint32_t* count) {
        range /= scale;
        if (range == 0)
            return false;
        *count = (code - low) / range;
        return true;
    }
    // The count of a binary-context symbol out of 2^14. After a normalization the range is
    // at least 2^15; false only when a caller skipped one after a failed symbol.
    bool GetBinaryCount(uint32_t* count) {
        range >>= RANGE_BINARY_SHIFT;
        if (range == 0)
            return false;
        *count = (code - low) / range;
        return true;
    }
    // The same splits without the second division, for a caller that only compares the count
    // with cumulative frequencies: SetScale / SetBinaryScale divide the range (false as above),
    // then CountBelow(f) tells whether the count is below f, exactly as count < f would.
    bool SetScale(uint32_t scale) {
        range /= scale;
        return range != 0;
    }
    bool SetBinaryScale() {
        range >>= RANGE_BINARY_SHIFT;
        return range != 0;
    }
    bool CountBelow(uint32_t f) const { return code - low < (uint64_t)f * range; }
    uint32_t Count() const { return (code - low) / range; }
    // Takes the symbol's interval after GetCount / GetBinaryCount.
    void Consume(const PpmInterval& interval) {
        low += range * interval.lowCount;
        range *= interval.highCount - interval.lowCount;
    }
    void Normalize() {
        for (;;) {
            if ((low ^ (low + range)) >= RANGE_TOP) {
                if (range >= RANGE_BOTTOM)
                    break;
                range = (0u - low) & (RANGE_BOTTOM - 1);
            }
            code = (code << 8) | source->NextByte();
            range <<= 8;
            low <<= 8;
        }
    }

    uint32_t low = 0;
    uint32_t code = 0;
    uint32_t range = 0;
    PpmByteSource* source = nullptr;
};
