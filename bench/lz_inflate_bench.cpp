// LZ decoding against zlib's inflate on the corpora's tars, in memory: each tar is packed once by
// our LZ encoder (one entry, no filters) and by zlib -9, then both are decoded in alternation and
// the least processor time of each is kept, so load from other programs hits both alike.
// Usage: lz_inflate_bench CORPORA_DIR [--level N] [--rounds N] [--corpus NAME]... [--ours-only]
//        [--cache DIR]
// (--ours-only decodes ours in a loop, for perf record / perf stat; --cache keeps both packed
// forms in DIR, so that repeated runs while tuning the decoder skip the encoders)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "bench_io.h"
#include "bench_util.h"

namespace {

double CpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

bool WriteWholeFile(const std::string& path, const Bytes& data) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

bool ZlibDecode(const Bytes& packed, Bytes* out) {
    uLongf size = (uLongf)out->size();
    return uncompress(out->data(), &size, packed.data(), (uLong)packed.size()) == Z_OK &&
           size == out->size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: lz_inflate_bench CORPORA_DIR [--level N] [--rounds N] [--corpus NAME]... [--ours-only] [--cache DIR]\n");
        return 64;
    }
    std::string dir = argv[1];
    int level = 3, rounds = 7;
    bool oursOnly = false;
    std::vector<std::string> names;
    std::string cache;
    for (int i = 2; i < argc; i++) {
        if (strcmp(argv[i], "--level") == 0 && i + 1 < argc)
            level = atoi(argv[++i]);
        else if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = atoi(argv[++i]);
        else if (strcmp(argv[i], "--corpus") == 0 && i + 1 < argc)
            names.push_back(argv[++i]);
        else if (strcmp(argv[i], "--cache") == 0 && i + 1 < argc)
            cache = argv[++i];
        else if (strcmp(argv[i], "--ours-only") == 0)
            oursOnly = true;
        else {
            fprintf(stderr, "lz_inflate_bench: unknown option '%s'\n", argv[i]);
            return 64;
        }
    }
    if (names.empty())
        names = {"text", "exe", "mixed"};
    printf("LZ level %d against zlib -9, processor time, best of %d\n", level, rounds);
    printf("%-8s %9s %12s %12s %8s\n", "corpus", "MB", "ours MB/s", "zlib MB/s", "ratio");
    for (const std::string& name : names) {
        Bytes input, ours, zlib;
        if (!ReadWholeFile(dir + "/" + name + ".tar", &input) || input.empty()) {
            printf("%-8s missing (run bench/corpora.sh)\n", name.c_str());
            continue;
        }
        std::string oursPath = cache + "/" + name + ".lz" + std::to_string(level);
        std::string zlibPath = cache + "/" + name + ".zlib9";
        if (cache.empty() || !ReadWholeFile(oursPath, &ours) || !ReadWholeFile(zlibPath, &zlib)) {
            ours.clear();
            if (!OurLzEncode(input, level, &ours)) {
                printf("%-8s our encoder failed\n", name.c_str());
                continue;
            }
            uLongf bound = compressBound((uLong)input.size());
            zlib.resize(bound);
            if (compress2(zlib.data(), &bound, input.data(), (uLong)input.size(), 9) != Z_OK)
                return 1;
            zlib.resize(bound);
            if (!cache.empty() && (!WriteWholeFile(oursPath, ours) || !WriteWholeFile(zlibPath, zlib)))
                fprintf(stderr, "lz_inflate_bench: cannot write to %s\n", cache.c_str());
        }
        Bytes output(input.size());
        if (!OurDecode(ours, &output) || output != input) {
            printf("%-8s FAILED: our decoder did not give the input back\n", name.c_str());
            return 1;
        }
        double bestOurs = 1e9, bestZlib = 1e9;
        for (int r = 0; r < rounds; r++) {
            double t0 = CpuSeconds();
            OurDecode(ours, &output);
            double t1 = CpuSeconds();
            if (t1 - t0 < bestOurs)
                bestOurs = t1 - t0;
            if (oursOnly)
                continue;
            ZlibDecode(zlib, &output);
            double t2 = CpuSeconds();
            if (t2 - t1 < bestZlib)
                bestZlib = t2 - t1;
        }
        double mb = (double)input.size() / 1e6;
        if (oursOnly)
            printf("%-8s %9.1f %12.1f\n", name.c_str(), mb, mb / bestOurs);
        else
            printf("%-8s %9.1f %12.1f %12.1f %8.2f\n", name.c_str(), mb, mb / bestOurs,
                   mb / bestZlib, bestZlib / bestOurs);
        fflush(stdout);
    }
    return 0;
}
