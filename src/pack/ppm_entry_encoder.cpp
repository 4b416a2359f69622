// PPM entries: the block header with the model's order and heap, the bytes through the model,
// copy codes for long repeats and runs, and the end code. The decoder copies from its window, so
// this keeps the same history: the bytes of the entry, or of the whole solid group.
#include "pack/ppm_entry_encoder.h"

#include <string.h>

#include "unpack/lz_decoder.h"

namespace {

const uint32_t MAX_COPY = 259;          // longer copies trip the decoder's flush margin
const uint32_t MIN_MATCH_COPY = 32;     // the shortest length escape 4 can code
const uint32_t MIN_RUN_COPY = 4;        // the shortest length escape 5 can code
const uint32_t MAX_DISTANCE = WINDOW_SIZE - 1;
// A copy code costs the escape, the code and up to four model-coded bytes (about 40 to 60
// bits), and the bytes it covers do not teach the model. A model that has seen a repeat once
// codes it in well under a bit a byte, so only long copies win.
const uint32_t MATCH_WORTH = 64;
const uint32_t RUN_WORTH = 32;
const size_t LOOKAHEAD = MAX_COPY + 8;
const int HASH_BITS = 16;
// Bytes looked at to pick an escape symbol that rarely needs escaping itself.
const size_t ESCAPE_SAMPLE = 1 << 16;

uint32_t HashAt(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return (uint32_t)((v * 0x9E3779B97F4A7C15ull) >> (64 - HASH_BITS));
}

}  // namespace

PpmSettings DefaultPpmSettings(int level) {
    static const PpmSettings BY_LEVEL[] = {{4, 16}, {5, 32}, {6, 64}, {8, 128}, {10, 128}};
    if (level < MIN_PACK_LEVEL || level > MAX_PACK_LEVEL)
        level = DEFAULT_PACK_LEVEL;
    return BY_LEVEL[level - MIN_PACK_LEVEL];
}

bool PpmOrderValid(int32_t order) {
    return PpmEncoder::OrderCode(order) >= 0;
}

PpmEntryEncoder::PpmEntryEncoder(const PpmSettings& settings, uint8_t method)
    : settings(settings), method(method), heads((size_t)1 << HASH_BITS, 0) {}

bool PpmEntryEncoder::BeginEntry(bool solid) {
    if (!solid) {
        // The decoder starts every non-solid entry with the default escape and an empty
        // window, and the model must not depend on entries the extractor may skip.
        coder.escapeSymbol = 2;
        oldest = pos;
        modelStarted = false;
    }
    blockStarted = false;
    failed = false;
    packedBytes = 0;
    return true;
}

bool PpmEntryEncoder::StartEntryBlock() {
    size_t end = buffer.size() - pos > ESCAPE_SAMPLE ? pos + ESCAPE_SAMPLE : buffer.size();
    uint32_t counts[256] = {};
    for (size_t i = pos; i < end; i++)
        counts[buffer[i]]++;
    int32_t escape = coder.escapeSymbol;
    for (int32_t b = 0; b < 256; b++)
        if (counts[b] < counts[escape])
            escape = b;
    bool restart = !modelStarted;
    blockStarted = true;
    if (!coder.StartBlock(&packed, restart, settings.megabytes, settings.order,
                          escape == coder.escapeSymbol ? -1 : escape))
        return false;
    modelStarted = true;
    return true;
}

void PpmEntryEncoder::Remember(size_t at) {
    if (at + 8 <= buffer.size())
        heads[HashAt(&buffer[at])] = (uint32_t)(at + 1);
}

uint32_t PpmEntryEncoder::RunLength(size_t at) const {
    if (at <= oldest)
        return 0;
    uint8_t b = buffer[at - 1];
    size_t limit = buffer.size() - at < MAX_COPY ? buffer.size() - at : MAX_COPY;
    uint32_t n = 0;
    while (n < limit && buffer[at + n] == b)
        n++;
    return n;
}

uint32_t PpmEntryEncoder::FindMatch(size_t at, uint32_t* distance) {
    if (buffer.size() - at < MIN_MATCH_COPY)
        return 0;
    uint32_t head = heads[HashAt(&buffer[at])];
    if (head == 0)
        return 0;
    size_t from = head - 1;
    if (from < oldest || from + 2 > at || at - from > MAX_DISTANCE)
        return 0;
    size_t limit = buffer.size() - at < MAX_COPY ? buffer.size() - at : MAX_COPY;
    uint32_t n = 0;
    while (n < limit && buffer[from + n] == buffer[at + n])
        n++;
    *distance = (uint32_t)(at - from);
    return n;
}

bool PpmEntryEncoder::CodeBuffered(size_t keep) {
    if (!blockStarted && !StartEntryBlock())
        return false;
    while (buffer.size() - pos > keep) {
        uint32_t length = RunLength(pos);
        bool copied = false;
        if (length >= RUN_WORTH) {
            if (!coder.EncodeRun(length))
                return false;
            runCount++;
            copied = true;
        } else {
            uint32_t distance = 0;
            length = FindMatch(pos, &distance);
            if (length >= MATCH_WORTH) {
                if (!coder.EncodeMatch(length, distance))
                    return false;
                matchCount++;
                copied = true;
            }
        }
        if (!copied) {
            Remember(pos);
            if (!coder.EncodeLiteral(buffer[pos]))
                return false;
            pos++;
            continue;
        }
        for (uint32_t i = 0; i < length; i++)
            Remember(pos + i);
        pos += length;
    }
    return true;
}

void PpmEntryEncoder::SlideBuffer() {
    if (pos <= 2 * (size_t)WINDOW_SIZE)
        return;
    // Keep one window of history; positions in the hash table move down with it.
    size_t shift = pos - WINDOW_SIZE;
    buffer.erase(buffer.begin(), buffer.begin() + (ptrdiff_t)shift);
    pos -= shift;
    oldest = oldest > shift ? oldest - shift : 0;
    for (uint32_t& h : heads)
        h = h > shift ? (uint32_t)(h - shift) : 0;
}

bool PpmEntryEncoder::Drain(PackedSink& out) {
    if (packed.count == 0)
        return true;
    bool ok = out.WritePacked(packed.items, (size_t)packed.count);
    packedBytes += (uint64_t)packed.count;
    packed.SetCount(0);
    return ok;
}

bool PpmEntryEncoder::Encode(const uint8_t* data, size_t size, PackedSink& out) {
    if (failed)
        return false;
    buffer.insert(buffer.end(), data, data + size);
    failed = !CodeBuffered(LOOKAHEAD);
    SlideBuffer();
    failed = !Drain(out) || failed;
    return !failed;
}

bool PpmEntryEncoder::FinishEntry(PackedSink& out) {
    if (failed)
        return false;
    // An empty entry still gets its block: in a solid group the decoder reads one.
    failed = !CodeBuffered(0) || !coder.EncodeControl(PPM_CODE_END);
    if (!failed)
        coder.FinishBlock();
    SlideBuffer();
    failed = !Drain(out) || failed;
    return !failed;
}

std::unique_ptr<EntryEncoder> CreatePpmEncoder(const PpmSettings& settings, int level) {
    if (!PpmOrderValid(settings.order) || settings.megabytes < MIN_PPM_MEGABYTES ||
        settings.megabytes > PPM_MAX_MEGABYTES)
        return nullptr;
    if (level < MIN_PACK_LEVEL || level > MAX_PACK_LEVEL)
        level = DEFAULT_PACK_LEVEL;
    return std::unique_ptr<EntryEncoder>(new PpmEntryEncoder(settings, (uint8_t)(METHOD_STORE + level)));
}
