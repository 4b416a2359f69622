// The codecs zep_bench compares on whole corpora in memory: our LZ encoder and decoder at a
// level, our PPM coder, and zlib, zstd, xz and bzip2 at the levels users pick for size.
#pragma once
#include <stdint.h>

#include <vector>

typedef std::vector<uint8_t> Bytes;

struct Codec {
    const char* name;
    int level;
    // Both return false on a failure; decompress gets `out` sized to the original length.
    bool (*compress)(const Bytes& in, int level, Bytes* out);
    bool (*decompress)(const Bytes& packed, Bytes* out);
    // Non-null when the codec cannot run in this build: the reason printed instead of figures.
    const char* unavailable;
};

// Ours first (the first one is the reference for the ours/peer column), then the peers.
std::vector<Codec> BenchCodecs();
