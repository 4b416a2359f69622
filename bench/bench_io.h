// In-memory ends for the codecs in the benchmarks: packed output into a vector, packed input
// from a vector (up to readEnd) with unpacked output into a buffer of the expected size.
#pragma once
#include <stdint.h>
#include <string.h>

#include <vector>

#include "pack/lz_encoder.h"
#include "unpack/lz_decoder.h"

typedef std::vector<uint8_t> Bytes;

class VectorSink : public PackedSink {
public:
    explicit VectorSink(Bytes* out) : out(out) {}
    bool WritePacked(const uint8_t* data, size_t size) override {
        out->insert(out->end(), data, data + size);
        return true;
    }
    Bytes* out;
};

class BufferIo : public UnpackIo {
public:
    BufferIo(const Bytes& packed, Bytes* out) : packed(packed), out(out), readEnd(packed.size()) {}
    int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
        size_t n = count < 0 ? 0 : (size_t)count;
        if (n > readEnd - readPos)
            n = readEnd - readPos;
        memcpy(buffer, packed.data() + readPos, n);
        readPos += n;
        return (int32_t)n;
    }
    void WriteUnpacked(const uint8_t* data, size_t count) override {
        size_t n = count;
        if (n > out->size() - writePos) {
            n = out->size() - writePos;
            overflow = true;
        }
        memcpy(out->data() + writePos, data, n);
        writePos += n;
    }
    const Bytes& packed;
    Bytes* out;
    size_t readEnd;
    size_t readPos = 0;
    size_t writePos = 0;
    bool overflow = false;
};
