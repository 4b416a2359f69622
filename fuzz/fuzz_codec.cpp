// Fuzz target: each codec alone, encoder then decoder, without an archive around them. The
// first byte picks the codec (LZ at a level, with or without filters; PPM at an order; one of
// the forward filters), the next bytes its parameters, the rest is the data. Any difference
// between the data and what decodes from it aborts.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "pack/forward_filters.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_entry_encoder.h"
#include "unpack/filter_vm.h"
#include "unpack/lz_decoder.h"
#include "unpack/standard_filters.h"
#include "unpack/unpack_io.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Collects every chunk the encoder writes, in order, into bytes; WritePacked never reports
// failure, so an encode failure can only come from the encoder itself.
class VectorSink : public PackedSink {
public:
    bool WritePacked(const uint8_t* data, size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    Bytes bytes;
};

// Aborting makes the fuzzer record the input as a crash, with the reason printed first.
void Check(bool condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "round trip failed: %s\n", what);
        abort();
    }
}

// The decoder and its window serve every input; each entry here is non-solid but the second
// entry of a pair, which continues the first.
struct Decoder {
    // The decoder keeps a pointer to io, so Expect assigns a new MemoryUnpackIo into the same
    // member rather than making another object.
    Decoder() : io(nullptr, 0, nullptr, 0), decoder(&io) { decoder.AttachWindow(nullptr); }
    void Expect(const Bytes& packed, const uint8_t* data, size_t size, bool solid) {
        // The 64 spare bytes, with outputLimit set to the whole buffer, let a decoder that
        // produces too much show up as a size mismatch instead of being cut off at exactly size.
        Bytes out(size + 64);
        io = MemoryUnpackIo(packed.data(), packed.size(), out.data(), out.size());
        decoder.outputLimit = (int64_t)out.size();
        decoder.Unpack(UNPACK_VERSION_29, solid);
        Check(io.outputSize == size, "decoded size");
        Check(size == 0 || memcmp(out.data(), data, size) == 0, "decoded bytes");
    }
    MemoryUnpackIo io;
    LzDecoder decoder;
};

Decoder* gDecoder = nullptr;
// One encoder per level 1 to 5, made on first use and kept across inputs; slot 0 is never used.
LzEncoder* gLz[6] = {};

// Data split in two entries of one solid group at `split`.
void LzRoundTrip(int level, bool filters, const uint8_t* data, size_t size, size_t split) {
    if (gLz[level] == nullptr) {
        gLz[level] = new LzEncoder;
        Check(gLz[level]->Init(level), "LZ encoder init");
    }
    LzEncoder& lz = *gLz[level];
    lz.EnableFilters(filters);
    // First entry is [0, split), second is [split, size); with size 100 and split 40 that is 40
    // then 60 bytes, and either part may be empty.
    const size_t parts[2][2] = {{0, split}, {split, size}};
    for (int i = 0; i < 2; i++) {
        VectorSink sink;
        lz.StartEntry(i == 1);
        size_t at = parts[i][0], end = parts[i][1];
        Check(lz.Feed(data + at, end - at, &sink) && lz.FinishEntry(&sink), "LZ encode");
        // Each entry is decoded right after it is encoded, so the decoder's solid state follows
        // the encoder's in the same order.
        gDecoder->Expect(sink.bytes, data + at, end - at, i == 1);
    }
}

const int32_t PPM_ORDERS[] = {2, 3, 4, 5, 6, 8, 12, 16, 19, 25, 40, 64};

void PpmRoundTrip(uint8_t parameter, const uint8_t* data, size_t size, size_t split) {
    // Order comes from parameter % 12 and memory from the top two bits plus one; parameter 197
    // gives order 8 (197 % 12 = 5) and memory 4 (197 >> 6 = 3).
    PpmSettings settings = {PPM_ORDERS[parameter % 12], 1u + (parameter >> 6)};
    PpmEntryEncoder ppm(settings, METHOD_BEST);
    const size_t parts[2][2] = {{0, split}, {split, size}};
    for (int i = 0; i < 2; i++) {
        VectorSink sink;
        size_t at = parts[i][0], end = parts[i][1];
        Check(ppm.BeginEntry(i == 1) && ppm.Encode(data + at, end - at, sink) && ppm.FinishEntry(sink),
              "PPM encode");
        gDecoder->Expect(sink.bytes, data + at, end - at, i == 1);
    }
}

// The decoder's way of running a standard filter (as in the packer's filter tests).
FilterMachine* gMachine = nullptr;
// One prepared program per standard filter, indexed by type, all prepared when RunFilter first
// runs.
FilterProgram gPrograms[STD_TEXT_UPCASE + 1];

Bytes RunFilter(int type, const Bytes& block, uint32_t r0, uint32_t r1, uint32_t r6) {
    if (gMachine == nullptr) {
        gMachine = new FilterMachine;
        gMachine->AllocateMemory();
        for (int t = STD_X86_CALL; t <= STD_TEXT_UPCASE; t++) {
            uint32_t codeSize = 0;
            const uint8_t* code = StandardFilterCode(t, &codeSize);
            gPrograms[t] = {nullptr, 0, nullptr, 0};
            gMachine->PrepareProgram(code, codeSize, &gPrograms[t]);
        }
    }
    FilterMachine& m = *gMachine;
    // The block goes to address 0; the result position and length are later read from the global
    // area at +0x20 and +0x1C, which are seeded with 0 and the block size, so a filter that leaves
    // them alone returns the block unchanged.
    m.SetFilterMemory(0, block.data(), (uint32_t)block.size());
    memset(m.regs, 0, sizeof m.regs);
    m.regs[0] = r0;
    m.regs[1] = r1;
    m.regs[3] = GLOBAL_AREA_ADDR;
    m.regs[4] = (uint32_t)block.size();
    m.regs[6] = r6;
    m.regs[7] = FILTER_MEMORY_SIZE;
    m.flags = 0;
    m.WriteWord(GLOBAL_AREA_ADDR + 0x1C, (uint32_t)block.size());
    m.WriteWord(GLOBAL_AREA_ADDR + 0x20, 0);
    Check(m.ExecuteProgram(gPrograms[type].commands, gPrograms[type].commandCount), "filter run");
    uint32_t pos = m.ReadWord(GLOBAL_AREA_ADDR + 0x20), n = m.ReadWord(GLOBAL_AREA_ADDR + 0x1C);
    // The range is checked before the result is copied out of machine memory.
    Check(pos + n <= FILTER_MEMORY_SIZE, "filter result range");
    return Bytes(m.memory + pos, m.memory + pos + n);
}

void FilterRoundTrip(const uint8_t* p, const uint8_t* data, size_t size) {
    int type = STD_X86_CALL + p[0] % STD_TEXT_UPCASE;
    // Base is p[1..4] little-endian; channels also come from p[1], so the two are not independent.
    uint32_t base = (uint32_t)p[1] | (uint32_t)p[2] << 8 | (uint32_t)p[3] << 16 | (uint32_t)p[4] << 24;
    uint32_t channels = 1 + p[1] % 32;
    // out holds up to twice the input plus one for the filters that write a separate output.
    Bytes in(data, data + size), out(2 * size + 1);
    uint32_t n = (uint32_t)size, r0 = 0, r1 = 0, r6 = 0;
    switch (type) {
    case STD_X86_CALL:
    case STD_X86_CALL_JUMP:
        // The in-place filters work on a copy of in; oversized inputs are skipped, as is data
        // ForwardX86 refuses.
        if (size > FORWARD_INPLACE_LIMIT)
            return;
        out = in;
        if (!ForwardX86(out.data(), n, base, type == STD_X86_CALL_JUMP))
            return;
        r6 = base;
        break;
    case STD_IA64_BRANCH:
        if (size > FORWARD_INPLACE_LIMIT)
            return;
        out = in;
        ForwardIa64(out.data(), n, base);
        r6 = base;
        break;
    case STD_RGB_PREDICT:
        // r0 is a multiple of 3 from 6 to 303 (p[1] = 10 gives 36); r1 is 0 to 2.
        r0 = 3 * (2 + p[1] % 100);
        r1 = p[2] % 3;
        if (!ForwardRgb(in.data(), n, r0, r1, out.data()))
            return;
        break;
    case STD_AUDIO_PREDICT:
    case STD_DELTA:
        if (size >= FORWARD_SPLIT_LIMIT)
            return;
        r0 = channels;
        if (type == STD_DELTA)
            ForwardDelta(in.data(), n, channels, out.data());
        else
            ForwardAudio(in.data(), n, channels, out.data());
        break;
    default:
        n = ForwardUpcase(in.data(), n, out.data());
        if (n >= FORWARD_SPLIT_LIMIT)
            return;
        break;
    }
    // n stays size except for upcase, whose output length replaces it.
    out.resize(n);
    Check(RunFilter(type, out, r0, r1, r6) == in, "filter bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    // input[0] picks the codec, input[1] its parameter, input[5] the split; the filter path reads
    // input[1..5], so input[5] is also the top byte of base.
    const size_t HEAD = 6;
    if (size < HEAD)
        return 0;
    if (gDecoder == nullptr)
        gDecoder = new Decoder;
    const uint8_t* data = input + HEAD;
    size_t dataSize = size - HEAD;
    // input[5] of 128 with 100 data bytes gives a split at 50; 255 puts everything in the first
    // entry, 0 everything in the second.
    size_t split = dataSize == 0 ? 0 : input[5] * dataSize / 255;
    switch (input[0] % 3) {
    case 0:
        // Level and the filter flag both come from input[1]: level 1 + input[1] % 5, filters when
        // bit 0x80 is set.
        LzRoundTrip(1 + input[1] % 5, (input[1] & 0x80) != 0, data, dataSize, split);
        break;
    case 1:
        PpmRoundTrip(input[1], data, dataSize, split);
        break;
    default:
        FilterRoundTrip(input + 1, data, dataSize);
        break;
    }
    return 0;
}
