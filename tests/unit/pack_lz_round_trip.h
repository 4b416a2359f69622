// Shared by the LZ encoder tests: one encoder and one decoder that live through a group of
// entries, the packed bytes collected in memory, and a byte comparison that names the first
// difference.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>

#include <vector>

#include "pack/lz_encoder.h"
#include "unpack/lz_decoder.h"
#include "unpack/unpack_io.h"

typedef std::vector<uint8_t> Bytes;

// xorshift: the same pseudo-random bytes on every run.
inline uint32_t Random(uint32_t* s) {
    *s ^= *s << 13;
    *s ^= *s >> 17;
    *s ^= *s << 5;
    return *s;
}

// Up to limit bytes of a file of this machine; empty when it cannot be read.
inline Bytes ReadFile(const char* path, size_t limit) {
    Bytes b;
    FILE* f = fopen(path, "rb");
    if (f == nullptr)
        return b;
    b.resize(limit);
    b.resize(fread(b.data(), 1, limit, f));
    fclose(f);
    return b;
}

// One entry's packed bytes through decoder (which keeps its state for a solid group); the
// output is cut at what was written, at most size + 64 bytes.
inline Bytes UnpackEntry(LzDecoder* decoder, MemoryUnpackIo* io, const Bytes& packed, bool solid,
                         size_t size) {
    Bytes out(size + 64);
    io->packed = packed.data();
    io->packedSize = packed.size();
    io->packedPos = 0;
    io->output = out.data();
    io->outputCapacity = out.size();
    io->outputSize = 0;
    decoder->outputLimit = (int64_t)out.size();
    decoder->Unpack(29, solid);
    out.resize((size_t)io->outputSize < out.size() ? (size_t)io->outputSize : out.size());
    return out;
}

class VectorSink : public PackedSink {
public:
    bool WritePacked(const uint8_t* data, size_t size) override {
        if (fail)
            return false;
        bytes.insert(bytes.end(), data, data + size);
        calls++;
        return true;
    }
    Bytes bytes;
    int calls = 0;
    bool fail = false;
};

inline testing::AssertionResult SameBytes(const Bytes& got, const Bytes& want) {
    size_t n = got.size() < want.size() ? got.size() : want.size();
    for (size_t i = 0; i < n; i++)
        if (got[i] != want[i])
            return testing::AssertionFailure() << "first difference at byte " << i << " of "
                                               << want.size();
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " bytes instead of " << want.size();
    return testing::AssertionSuccess();
}

// One encoder and one decoder that live through a whole group of entries, as in an archive.
class RoundTrip {
public:
    explicit RoundTrip(int level) : io(nullptr, 0, nullptr, 0), decoder(&io) {
        ok = encoder.Init(level);
        decoder.AttachWindow(nullptr);
    }

    Bytes Pack(const Bytes& data, bool solid, size_t chunk, bool nextReadsTables = false) {
        VectorSink sink;
        encoder.StartEntry(solid);
        for (size_t at = 0; at < data.size(); at += chunk) {
            size_t n = data.size() - at < chunk ? data.size() - at : chunk;
            EXPECT_TRUE(encoder.Feed(data.data() + at, n, &sink));
        }
        EXPECT_TRUE(encoder.FinishEntry(&sink, nextReadsTables));
        EXPECT_EQ(encoder.PackedSize(), sink.bytes.size());
        return sink.bytes;
    }

    Bytes Unpack(const Bytes& packed, bool solid, size_t size) {
        return UnpackEntry(&decoder, &io, packed, solid, size);
    }

    // Packs and unpacks one entry; returns the packed size.
    size_t Check(const Bytes& data, bool solid, size_t chunk = 65536,
                 bool nextReadsTables = false) {
        Bytes packed = Pack(data, solid, chunk, nextReadsTables);
        EXPECT_TRUE(SameBytes(Unpack(packed, solid, data.size()), data));
        return packed.size();
    }

    bool ok;
    LzEncoder encoder;
    MemoryUnpackIo io;
    LzDecoder decoder;
};

