// The two calls a decoder makes on the outside world: pull packed bytes, push unpacked bytes.
// The packed data stream implements it for real runs; MemoryUnpackIo serves tests, fuzzing
// and the packer's self-checks.
#pragma once
#include <stddef.h>
#include <stdint.h>

class UnpackIo {
public:
    virtual ~UnpackIo() {}
    // Reads up to count packed bytes; returns the number delivered, 0 at the end of the
    // entry's packed data, -1 on failure. The buffer has room for count rounded up to 16.
    virtual int32_t ReadPacked(uint8_t* buffer, int32_t count) = 0;
    // Delivers count unpacked bytes.
    virtual void WriteUnpacked(const uint8_t* data, size_t count) = 0;
};

// Packed bytes from a memory buffer, unpacked bytes appended to a growable memory buffer.
// Output beyond outputCapacity is counted in outputSize but dropped.
class MemoryUnpackIo : public UnpackIo {
public:
    MemoryUnpackIo(const uint8_t* packed, size_t packedSize, uint8_t* output, size_t outputCapacity)
        : packed(packed), packedSize(packedSize), output(output), outputCapacity(outputCapacity) {}

    int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
        size_t left = packedSize - packedPos;
        size_t n = count < 0 ? 0 : (size_t)count;
        if (n > left)
            n = left;
        for (size_t i = 0; i < n; i++)
            buffer[i] = packed[packedPos + i];
        packedPos += n;
        return (int32_t)n;
    }
    void WriteUnpacked(const uint8_t* data, size_t count) override {
        for (size_t i = 0; i < count; i++)
            if (outputSize + i < outputCapacity)
                output[outputSize + i] = data[i];
        outputSize += count;
    }

    const uint8_t* packed;
    size_t packedSize;
    size_t packedPos = 0;
    uint8_t* output;
    size_t outputCapacity;
    uint64_t outputSize = 0;
};
