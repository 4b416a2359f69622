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

// Feeds one entry's data in 1 MiB pieces, as the packer feeds file data.
inline bool FeedEntry(LzEncoder* encoder, const uint8_t* data, size_t size, PackedSink* sink) {
    const size_t CHUNK = 1 << 20;
    for (size_t at = 0; at < size; at += CHUNK)
        if (!encoder->Feed(data + at, size - at < CHUNK ? size - at : CHUNK, sink))
            return false;
    return encoder->FinishEntry(sink);
}

// The whole buffer as one entry, LZ alone (no filters).
inline bool OurLzEncode(const Bytes& in, int level, Bytes* out) {
    LzEncoder encoder;
    if (!encoder.Init(level))
        return false;
    encoder.EnableFilters(false);
    VectorSink sink(out);
    encoder.StartEntry(false);
    return FeedEntry(&encoder, in.data(), in.size(), &sink);
}

// Decodes one LZ entry into out, which has the unpacked size; true when exactly that came out.
inline bool OurDecode(const Bytes& packed, Bytes* out) {
    BufferIo io(packed, out);
    LzDecoder decoder(&io);
    decoder.AttachWindow(nullptr);
    decoder.outputLimit = (int64_t)out->size();
    decoder.Unpack(29, false);
    return !io.overflow && io.writePos == out->size();
}
