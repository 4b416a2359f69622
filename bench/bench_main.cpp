// zep_bench: our decoders, AES, key derivation, CRC-32 and extraction measured against the
// libraries and tools users would pick instead, in one run on the same data.
// Usage: zep_bench CORPORA_DIR ZEP_TOOL [--quick] [--sample MB] [--corpus NAME]...   (corpora from
// bench/corpora.sh; --corpus runs only the codec table of the named corpora)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_codecs.h"
#include "bench_system.h"
#include "bench_util.h"
#include "platform/crc32.h"

namespace {

// When ran is false, failure holds the text printed in place of the figures.
struct Result {
    bool ran = false;
    const char* failure = nullptr;
    double ratio = 0, encodeRate = 0, decodeRate = 0;
};

Result RunCodec(const Codec& codec, const Bytes& input) {
    Result r;
    Bytes packed;
    // Packing is timed once, while unpacking is timed as the best of several runs below.
    double t0 = NowSeconds();
    if (!codec.compress(input, codec.level, &packed)) {
        r.failure = "n/a (failed to pack)";
        return r;
    }
    double encodeTime = NowSeconds() - t0;
    // Sized to the input length, as the decompress contract requires.
    Bytes output(input.size());
    // At least 3 runs and at least 1 s of unpacking, unless a run passes the 5 s cutoff. A failed
    // run gives -1.
    double decodeTime = BestTime([&] { return codec.decompress(packed, &output); }, 3, 1.0);
    // The output is compared after the last run, so any mismatch counts as a failure even when
    // timing succeeded.
    if (decodeTime < 0 || output != input) {
        r.failure = "FAILED: did not unpack to the input";
        return r;
    }
    r.ran = true;
    // Packed over original: 25 MB from 100 MB prints 0.250.
    r.ratio = (double)packed.size() / (double)input.size();
    r.encodeRate = MegabytesPerSecond(input.size(), encodeTime);
    r.decodeRate = MegabytesPerSecond(input.size(), decodeTime);
    return r;
}

void BenchCorpus(const std::string& name, const Bytes& input, bool quick) {
    PrintHeader(Format("Corpus %s (%.1f MB, one tar)", name.c_str(), input.size() / 1e6).c_str(),
                " ratio   pack MB/s  unpack MB/s  zep LZ-3/peer unpack");
    // Set from the first codec that runs. The last column is that codec's unpack rate over each
    // row's: 400 against 200 MB/s prints 2.00.
    double reference = 0;
    for (const Codec& c : BenchCodecs()) {
        if (c.unavailable != nullptr) {
            PrintRow(c.name, c.unavailable);
            continue;
        }
        // --quick skips peers above level 6; every codec whose name starts with "zep" still runs.
        if (quick && c.level > 6 && strncmp(c.name, "zep", 3) != 0) {
            PrintRow(c.name, "skipped (--quick)");
            continue;
        }
        Result r = RunCodec(c, input);
        if (!r.ran) {
            PrintRow(c.name, r.failure);
            continue;
        }
        if (reference == 0)
            reference = r.decodeRate;
        PrintRow(c.name, Format("%6.3f %10.2f %11.1f %12.2f", r.ratio, r.encodeRate, r.decodeRate,
                                reference / r.decodeRate));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: zep_bench CORPORA_DIR ZEP_TOOL [--quick] [--sample MB] [--corpus NAME]...\n");
        // Exit status 64 for usage errors, here and for unknown options.
        return 64;
    }
    std::string corpora = argv[1], zep = argv[2];
    bool quick = false;
    size_t sampleBytes = 0;
    std::vector<std::string> names;
    for (int i = 3; i < argc; i++) {
        if (strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (strcmp(argv[i], "--sample") == 0 && i + 1 < argc) {
            // Every codec on the first MB of each tar: the short run of `make bench`.
            sampleBytes = (size_t)atoi(argv[++i]) << 20;
        } else if (strcmp(argv[i], "--corpus") == 0 && i + 1 < argc) {
            names.push_back(argv[++i]);
        } else {
            fprintf(stderr, "zep_bench: unknown option '%s'\n", argv[i]);
            return 64;
        }
    }
    bool onlyCorpora = !names.empty();
    if (!onlyCorpora)
        names = {"text", "exe", "mixed"};
    double scale = quick ? 0.25 : 1.0;
    // Builds the CRC table before any Crc32Update runs in BenchCrc.
    BuildCrc32Table();
    for (const std::string& name : names) {
        Bytes input;
        if (!ReadWholeFile(corpora + "/" + name + ".tar", &input) || input.empty()) {
            PrintRow(name.c_str(), "n/a (corpus missing: run bench/corpora.sh)");
            continue;
        }
        // --quick keeps the first eighth of each tar. --sample then trims that further.
        if (quick)
            input.resize(input.size() / 8);
        if (sampleBytes != 0 && input.size() > sampleBytes)
            input.resize(sampleBytes);
        BenchCorpus(name, input, quick);
    }
    // With --corpus, only the codec tables run; crypto, CRC and extraction are skipped.
    if (onlyCorpora)
        return 0;
    BenchCrypt(scale);
    BenchCrc(scale);
    BenchExtraction(corpora, zep, corpora + "/../extract");
    return 0;
}
