// Throughput of the PPM coder: decode (and encode) MB/s of unpacked data for text-like and
// binary-like inputs at a few model orders and heap sizes, including a small heap that makes
// the model restart; for files, also the packer's PPM entries (with copy codes) through the
// real LZ decoder. Run: ppm_bench [megabytes] [file...]   (default 8 MB of generated input;
// 0 for none)
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "pack/ppm_encoder.h"
#include "pack/ppm_entry_encoder.h"
#include "unpack/lz_decoder.h"
#include "unpack/ppm_model.h"
#include "unpack/unpack_io.h"

namespace {

// Processor time, so that other work on a shared machine does not skew the figures.
double Seconds(clock_t since) { return (double)(clock() - since) / CLOCKS_PER_SEC; }

// The same xorshift32 step as in the LZ benchmarks, updating the state in place.
uint32_t NextRandom(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Word salad with numbers: compresses like ordinary prose.
std::vector<uint8_t> MakeText(size_t size) {
    static const char* const words[] = {
        "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was", "with",
        "be", "by", "on", "not", "he", "this", "are", "or", "his", "from", "at", "which",
        "but", "have", "an", "they", "you", "were", "their", "one", "all", "we", "can", "her",
        "has", "there", "been", "if", "more", "when", "will", "would", "who", "so", "no",
        "archive", "window", "decoder", "installer", "context", "program", "folder"};
    // A fixed seed makes every run generate the same text for a given size.
    uint32_t s = 12345;
    std::vector<uint8_t> out;
    out.reserve(size);
    while (out.size() < size) {
        const char* w = words[NextRandom(s) % (sizeof(words) / sizeof(words[0]))];
        // Every push checks the size, so the output ends at exactly size bytes, even in the middle
        // of a word.
        while (*w && out.size() < size)
            out.push_back((uint8_t)*w++);
        uint32_t r = NextRandom(s) % 20;
        if (r == 0)
            for (uint32_t n = NextRandom(s) % 10000; n != 0 && out.size() < size; n /= 10)
                out.push_back((uint8_t)('0' + n % 10));
        if (out.size() < size)
            out.push_back(r == 1 ? '\n' : r == 2 ? '.' : ' ');
    }
    return out;
}

// Fixed-size records with counters, flags and a little noise.
std::vector<uint8_t> MakeBinary(size_t size) {
    uint32_t s = 777;
    std::vector<uint8_t> out;
    out.reserve(size + 16);
    for (uint32_t i = 0; out.size() < size; i++) {
        // Each 8-byte record holds a little-endian counter rising by 24 plus 0 to 7 of noise, a
        // byte that is 0xFF about one time in five and 0 otherwise, five random bits, a constant
        // 0x8B and a value from 0 to 6.
        uint32_t v = i * 24 + (NextRandom(s) & 7);
        for (int k = 0; k < 4; k++)
            out.push_back((uint8_t)(v >> (8 * k)));
        out.push_back((uint8_t)(NextRandom(s) % 5 == 0 ? 0xFF : 0));
        out.push_back((uint8_t)(NextRandom(s) & 0x1F));
        out.push_back(0x8B);
        out.push_back((uint8_t)(NextRandom(s) % 7));
    }
    // Cuts the last record short so the output is exactly size bytes.
    out.resize(size);
    return out;
}

void RunCase(const char* name, const std::vector<uint8_t>& input, int32_t order, uint32_t megabytes) {
    GrowArray<uint8_t> packed;
    PpmEncoder encoder;
    clock_t t0 = clock();
    // The heap size in MiB and the model order are passed here and printed on every line.
    if (!encoder.StartBlock(&packed, true, megabytes, order, -1)) {
        printf("%-8s order %2d heap %3u MiB: encoder refused the parameters\n", name, order, megabytes);
        return;
    }
    for (uint8_t b : input)
        if (!encoder.EncodeLiteral(b)) {
            printf("%-8s order %2d: encoder failed\n", name, order);
            return;
        }
    // The END control after the last literal is what ends the decoding loop below.
    encoder.EncodeControl(PPM_CODE_END);
    encoder.FinishBlock();
    double encodeTime = Seconds(t0);

    PpmModel model;
    MemoryByteSource source(packed.items, (size_t)packed.count);
    // escape goes in as 2, and StartPpmBlock can change it through the pointer.
    int32_t escape = 2;
    size_t produced = 0;
    bool good = true;
    t0 = clock();
    if (!model.StartPpmBlock(&source, &escape))
        good = false;
    while (good) {
        int32_t ch = model.DecodePpmSymbol();
        // A negative symbol is a decode error. It ends the loop, and the line is flagged MISMATCH.
        if (ch < 0) {
            good = false;
        } else if (ch == escape) {
            int32_t code = model.DecodePpmSymbol();
            if (code == PPM_CODE_END)
                break;
            // After an escape, any code other than END counts as one byte equal to the escape
            // value.
            good = produced < input.size() && input[produced++] == (uint8_t)ch;
        } else {
            good = produced < input.size() && input[produced++] == (uint8_t)ch;
        }
    }
    double decodeTime = Seconds(t0);
    double mb = (double)input.size() / 1e6;
    // The ratio is packed size over input size, so smaller is better. The restarts column comes
    // from the model.
    printf("%-8s order %2d heap %3u MiB: ratio %5.3f  restarts %3u  decode %6.2f MB/s  encode %6.2f MB/s%s\n",
           name, order, megabytes, (double)packed.count / (double)input.size(), model.restartCount,
           mb / decodeTime, mb / encodeTime, good && produced == input.size() ? "" : "  MISMATCH");
}

class VectorSink : public PackedSink {
public:
    bool WritePacked(const uint8_t* data, size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    std::vector<uint8_t> bytes;
};

// A whole entry as zep create makes it, decoded by the extractor's LZ decoder.
void RunEntryCase(const std::vector<uint8_t>& input, int32_t order, uint32_t megabytes) {
    PpmEntryEncoder encoder({order, megabytes}, 0x33);
    VectorSink sink;
    clock_t t0 = clock();
    bool ok = encoder.BeginEntry(false);
    // Fed in 1 MiB chunks. Feeding stops at the first chunk the encoder rejects.
    for (size_t at = 0; ok && at < input.size(); at += 1 << 20)
        ok = encoder.Encode(input.data() + at, std::min((size_t)1 << 20, input.size() - at), sink);
    ok = ok && encoder.FinishEntry(sink);
    double encodeTime = Seconds(t0);
    // The output buffer and the limit leave 300 bytes beyond the input size. A too-long output is
    // still caught, because outputSize must equal the input size.
    std::vector<uint8_t> out(input.size() + 300);
    MemoryUnpackIo io(sink.bytes.data(), sink.bytes.size(), out.data(), out.size());
    LzDecoder decoder(&io);
    decoder.AttachWindow(nullptr);
    decoder.outputLimit = (int64_t)out.size();
    t0 = clock();
    decoder.Unpack(29, false);
    double decodeTime = Seconds(t0);
    bool same = ok && io.outputSize == input.size() &&
                std::equal(input.begin(), input.end(), out.begin());
    double mb = (double)input.size() / 1e6;
    printf("entry    order %2d heap %3u MiB: ratio %5.3f  copies %6llu runs %6llu  decode %6.2f MB/s  encode %6.2f MB/s%s\n",
           order, megabytes, (double)sink.bytes.size() / (double)input.size(),
           (unsigned long long)encoder.matchCount, (unsigned long long)encoder.runCount,
           mb / decodeTime, mb / encodeTime, same ? "" : "  MISMATCH");
}

}  // namespace

// Appends to data in 64 KiB reads. A read error ends the loop like end of file and still returns
// true.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* data) {
    FILE* f = fopen(path, "rb");
    if (f == nullptr)
        return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        data->insert(data->end(), buffer, buffer + n);
    fclose(f);
    return true;
}

// Run: ppm_bench [megabytes] [file...]: each file given, then generated inputs of that size.
int main(int argc, char** argv) {
    // 0 megabytes: only the files.
    size_t megabytes = argc > 1 ? (size_t)atoi(argv[1]) : 8;
    // Files come first, each at two order and heap settings, both through the bare PPM coder and
    // as whole entries.
    for (int i = 2; i < argc; i++) {
        std::vector<uint8_t> data;
        if (!ReadWholeFile(argv[i], &data) || data.empty()) {
            printf("%s: cannot read\n", argv[i]);
            continue;
        }
        RunCase("file", data, 6, 64);
        RunCase("file", data, 16, 128);
        RunEntryCase(data, 6, 64);
        RunEntryCase(data, 16, 128);
    }
    if (megabytes == 0)
        return 0;
    // megabytes << 20 means the size is in MiB here.
    std::vector<uint8_t> text = MakeText(megabytes << 20);
    std::vector<uint8_t> binary = MakeBinary(megabytes << 20);
    RunCase("text", text, 4, 16);
    RunCase("text", text, 6, 64);
    RunCase("text", text, 16, 64);
    RunCase("text", text, 6, 1);
    RunCase("binary", binary, 4, 16);
    RunCase("binary", binary, 16, 64);
    RunCase("binary", binary, 64, 256);
    return 0;
}
