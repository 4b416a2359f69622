// LZ encoder benchmark: for each corpus file, every level's packed size and packing speed, the
// decoder's speed on that output (checked to give the input back) and that speed as a multiple
// of zlib's inflate on the same corpus. Times are process CPU time, best of a few runs.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

#include <vector>

#include "pack/lz_encoder.h"
#include "unpack/lz_decoder.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Gathers every chunk the encoder emits into one growing buffer. It never reports failure, so Pack
// fails only when the encoder itself does.
class VectorSink : public PackedSink {
public:
    bool WritePacked(const uint8_t* data, size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    Bytes bytes;
};

// Packed bytes from memory, unpacked bytes into a buffer of the expected size.
class BenchIo : public UnpackIo {
public:
    // Hands out at most count bytes from packedPos onward and advances it. Once the buffer is used
    // up it returns 0, which is the end of packed input the decoder sees.
    int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
        size_t n = packed->size() - packedPos;
        if (n > (size_t)count)
            n = (size_t)count;
        memcpy(buffer, packed->data() + packedPos, n);
        packedPos += n;
        return (int32_t)n;
    }
    void WriteUnpacked(const uint8_t* data, size_t count) override {
        // Clamps to the room left in output, so the decoder can never write past the buffer. Any
        // surplus is dropped and outputSize stops at output.size().
        if (count > output.size() - outputSize)
            count = output.size() - outputSize;
        memcpy(output.data() + outputSize, data, count);
        outputSize += count;
    }
    const Bytes* packed = nullptr;
    size_t packedPos = 0;
    Bytes output;
    size_t outputSize = 0;
};

// clock() counts processor time of this process, so time spent waiting or descheduled is not
// included.
double CpuSeconds() { return (double)clock() / CLOCKS_PER_SEC; }

// Appends to out in 64 KiB reads. A read error ends the loop just as end of file does, so a partly
// read file still returns true.
bool ReadFile(const char* path, Bytes* out) {
    FILE* f = fopen(path, "rb");
    if (f == nullptr)
        return false;
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
        out->insert(out->end(), chunk, chunk + n);
    fclose(f);
    return true;
}

// Packs as one entry, fed in 1 MiB chunks as the archive writer does.
bool Pack(LzEncoder* encoder, const Bytes& data, Bytes* packed) {
    VectorSink sink;
    encoder->StartEntry(false);
    // Chunks are at most 1 MiB, with the last one shorter. For example, 2.5 MiB of data is fed as
    // 1 MiB, 1 MiB and 0.5 MiB.
    for (size_t at = 0; at < data.size(); at += 1 << 20) {
        size_t n = data.size() - at < (1 << 20) ? data.size() - at : (1 << 20);
        if (!encoder->Feed(data.data() + at, n, &sink))
            return false;
    }
    if (!encoder->FinishEntry(&sink))
        return false;
    // The swap hands over the sink's buffer without copying. On any failure the function returns
    // earlier and packed keeps its previous contents.
    packed->swap(sink.bytes);
    return true;
}

// Megabytes here are 10^6 bytes, so 50,000,000 bytes in 0.5 s gives 100. A zero time, from a clock
// too coarse for a tiny input, gives 0 instead of dividing by zero.
double MegabytesPerSecond(size_t bytes, double seconds) {
    return seconds > 0 ? bytes / seconds / 1e6 : 0;
}

void BenchCorpus(const char* path, int runs, const char* levels) {
    Bytes data;
    if (!ReadFile(path, &data) || data.empty()) {
        fprintf(stderr, "lz_bench: cannot read %s\n", path);
        return;
    }
    printf("%s: %zu bytes\n", path, data.size());
    // zlib's inflate on its own best compression of the corpus, first: each level's decoding
    // speed is also given as a multiple of it.
    uLongf bound = compressBound((uLong)data.size());
    Bytes deflated(bound);
    // compress2 writes the real deflated length back into bound. From here on, bound is the
    // deflated size, both as uncompress's input length and in the closing zlib row.
    if (compress2(deflated.data(), &bound, data.data(), (uLong)data.size(), 9) != Z_OK)
        return;
    Bytes inflated(data.size());
    // 1e30 makes the first run always the best so far; each later run keeps the minimum.
    double inflateTime = 1e30;
    for (int r = 0; r < runs; r++) {
        uLongf size = (uLongf)inflated.size();
        double t = CpuSeconds();
        uncompress(inflated.data(), &size, deflated.data(), bound);
        t = CpuSeconds() - t;
        inflateTime = t < inflateTime ? t : inflateTime;
    }
    double inflateSpeed = MegabytesPerSecond(data.size(), inflateTime);
    printf("  level  packed       ratio   pack MB/s  unpack MB/s  /zlib\n");
    for (int level = 1; level <= 5; level++) {
        // A level runs only if its digit appears in levels, so "--levels 135" runs 1, 3 and 5.
        // Other characters are ignored.
        if (strchr(levels, '0' + level) == nullptr)
            continue;
        LzEncoder encoder;
        // An Init failure ends this whole corpus, so the later levels and the zlib row are not
        // printed.
        if (!encoder.Init(level)) {
            fprintf(stderr, "lz_bench: level %d: out of memory\n", level);
            return;
        }
        // The LZ coder alone; zep_bench measures the filters.
        encoder.EnableFilters(false);
        Bytes packed;
        double packTime = 1e30;
        // Levels 4 and 5 are timed once whatever --runs says. Each Pack replaces packed, so the
        // last run's output is the one decoded below.
        for (int r = 0; r < (level >= 4 ? 1 : runs); r++) {
            double t = CpuSeconds();
            if (!Pack(&encoder, data, &packed))
                return;
            t = CpuSeconds() - t;
            packTime = t < packTime ? t : packTime;
        }
        BenchIo io;
        io.packed = &packed;
        io.output.resize(data.size());
        LzDecoder decoder(&io);
        decoder.AttachWindow(nullptr);
        double unpackTime = 1e30;
        // The same io and decoder serve every run. The read and write positions and the output
        // limit are reset before each run, so every run decodes the same stream from the start.
        for (int r = 0; r < runs; r++) {
            io.packedPos = 0;
            io.outputSize = 0;
            decoder.outputLimit = (int64_t)data.size();
            double t = CpuSeconds();
            decoder.Unpack(29, false);
            t = CpuSeconds() - t;
            unpackTime = t < unpackTime ? t : unpackTime;
        }
        // Only the last decoding run's output is checked against the corpus.
        bool same = io.outputSize == data.size() && memcmp(io.output.data(), data.data(), data.size()) == 0;
        double unpackSpeed = MegabytesPerSecond(data.size(), unpackTime);
        // The ratio is the packed size as a percentage of the input. The /zlib column is unpack
        // speed over inflate speed, so 600 against 300 MB/s prints 2.00.
        printf("  %d      %-11zu  %6.2f%%  %8.1f  %10.1f  %5.2f%s\n", level, packed.size(),
               100.0 * packed.size() / data.size(), MegabytesPerSecond(data.size(), packTime),
               unpackSpeed, inflateSpeed > 0 ? unpackSpeed / inflateSpeed : 0,
               same ? "" : "  ROUND TRIP FAILED");
    }

    printf("  zlib 9 %-11lu  %6.2f%%             %10.1f\n", (unsigned long)bound,
           100.0 * bound / data.size(), MegabytesPerSecond(data.size(), inflateTime));
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    const char* levels = "12345";
    int first = 1;
    for (;;) {
        // Options are recognised only before the first corpus path. A --runs value that is zero,
        // negative or not a number becomes 1.
        if (first + 1 < argc && strcmp(argv[first], "--runs") == 0) {
            runs = atoi(argv[first + 1]) > 0 ? atoi(argv[first + 1]) : 1;
            first += 2;
        } else if (first + 1 < argc && strcmp(argv[first], "--levels") == 0) {
            levels = argv[first + 1];
            first += 2;
        } else {
            break;
        }
    }
    if (first >= argc) {
        fprintf(stderr, "usage: lz_bench [--runs N] [--levels 135] CORPUS...\n");
        // 64 is the usage-error exit status of the sysexits convention.
        return 64;
    }
    for (int i = first; i < argc; i++)
        BenchCorpus(argv[i], runs, levels);
    return 0;
}
