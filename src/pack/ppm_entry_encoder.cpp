// PPM entries: the block header with the model's order and heap, the bytes through the model,
// copy codes for long repeats and runs, and the end code. The decoder copies from its window, so
// this keeps the same history: the bytes of the entry, or of the whole solid group.
#include "pack/ppm_entry_encoder.h"

#include <string.h>

#include "unpack/lz_decoder.h"

namespace {

const uint32_t MAX_COPY = 259;          // longer copies trip the decoder's flush margin
const uint32_t MIN_MATCH_COPY = 32;     // the shortest length escape 4 can code
static_assert(MAX_DISTANCE == WINDOW_SIZE - 1, "copies reach back one window");
const uint32_t RUN_WORTH = 32;
// The shortest copy at a new distance worth its code, by model order. A new copy costs the
// escape, the code and four model-coded bytes (some 40 to 60 bits), the literals after it
// start from a context the copy broke, and the bytes it covers do not teach the model. A
// high-order model that has seen a repeat once codes it in well under a bit a byte, so there
// only full-length copies win: copies that go on at the same distance with the full length
// repeat the same six symbols, which the model soon predicts almost for free. Measured on a
// text corpus of licenses and manual pages.
uint32_t MatchWorth(int32_t order) {
    return order <= 4 ? 48 : order <= 6 ? 64 : order <= 8 ? 96 : order <= 10 ? 160 : MAX_COPY;
}
// The shortest copy at the last copy's distance worth its code (the tail of a repeat).
const uint32_t REPEAT_WORTH = 96;
static_assert(REPEAT_WORTH >= MIN_MATCH_COPY && REPEAT_WORTH <= MAX_COPY, "copy lengths");
const size_t LOOKAHEAD = MAX_COPY + 8;
const int HASH_BITS = 22;
// Chain entries hold the distance back (below CHAIN_SIZE, a power of two covering every
// distance) and in the bits above it a few bits of the position's own hash, which rule out most
// candidates of other bytes that share the head without reading them.
const uint32_t CHAIN_SIZE = WINDOW_SIZE;
const int CHAIN_BITS = 22;
const uint32_t TAG_MASK = (1u << (32 - CHAIN_BITS)) - 1;
static_assert(CHAIN_SIZE == 1u << CHAIN_BITS, "chain distances");
static_assert(HASH_BITS + 32 - CHAIN_BITS <= 32, "the tag uses hash bits the head does not");
const int MAX_CANDIDATES = 16;
// Bytes looked at to pick an escape symbol that rarely needs escaping itself.
const size_t ESCAPE_SAMPLE = 1 << 16;

// The chains link positions by a rolling hash of the next matchWorth bytes, so nearly every
// candidate is a copy worth coding (hashing a few bytes filled the chains with common phrases).
const uint64_t ROLL_BASE = 0x100000001B3ull;

void Prefetch(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

}  // namespace

PpmSettings DefaultPpmSettings(int level) {
    // Higher orders pack text tighter and decode slower. At the top level order 16 beats order
    // 10 by some 4% in the same heap for about a tenth more decoding time. On 27.7 MB of text
    // a 16 MiB heap packed smaller than 32 or 64 MiB (the restarts follow the changing text:
    // 1.4% at order 6, 0.5% at order 5) and decoded 8-18% faster, so the larger heaps are no
    // default for those orders.
    static const PpmSettings BY_LEVEL[] = {{4, 16}, {5, 16}, {6, 16}, {8, 128}, {16, 128}};
    if (level < MIN_PACK_LEVEL || level > MAX_PACK_LEVEL)
        level = DEFAULT_PACK_LEVEL;
    return BY_LEVEL[level - MIN_PACK_LEVEL];
}

bool PpmOrderValid(int32_t order) {
    return PpmEncoder::OrderCode(order) >= 0;
}

PpmEntryEncoder::PpmEntryEncoder(const PpmSettings& settings, uint8_t method)
    : settings(settings),
      method(method),
      matchWorth(MatchWorth(settings.order)),
      repeatWorth(REPEAT_WORTH < matchWorth ? REPEAT_WORTH : matchWorth) {
    rollOut = 1;
    for (uint32_t i = 1; i < matchWorth; i++)
        rollOut *= ROLL_BASE;
}

uint32_t PpmEntryEncoder::HashAt(RollingHash& roll, size_t at) const {
    if (at != roll.pos) {
        if (roll.pos != SIZE_MAX && at == roll.pos + 1) {
            roll.hash = (roll.hash - buffer[at - 1] * rollOut) * ROLL_BASE + buffer[at + matchWorth - 1];
        } else {
            roll.hash = 0;
            for (uint32_t i = 0; i < matchWorth; i++)
                roll.hash = roll.hash * ROLL_BASE + buffer[at + i];
        }
        roll.pos = at;
    }
    uint64_t h = (roll.hash ^ (roll.hash >> 29)) * 0x9E3779B97F4A7C15ull;
    return (uint32_t)(h >> 32);
}

void PpmEntryEncoder::ForgetGroup() {
    // The decoder starts every non-solid entry with the default escape and an empty
    // window, and the model must not depend on entries the extractor may skip.
    coder.escapeSymbol = 2;
    oldest = pos;
    modelStarted = false;
    lastDistance = 0;
}

bool PpmEntryEncoder::BeginEntry(bool solid) {
    if (!solid)
        ForgetGroup();
    blockStarted = false;
    failed = false;
    packedBytes = 0;
    inEntry = true;
    switchedIn = false;
    return true;
}

void PpmEntryEncoder::WindowBytes(const uint8_t* data, size_t size) {
    if (inEntry || pos != buffer.size())
        return;
    buffer.insert(buffer.end(), data, data + size);
    pos = buffer.size();
    SlideBuffer();
}

bool PpmEntryEncoder::SwitchFromLz(PackedSink& out) {
    if (blockStarted || partner == nullptr || !partner->TablesInForce())
        return true;
    switchedIn = true;
    return partner->WriteTableSwitch(&out);
}

bool PpmEntryEncoder::EndEntry(PackedSink& out) {
    inEntry = false;
    if (!switchedIn) {
        if (!coder.EncodeControl(PPM_CODE_END))
            return false;
        coder.FinishBlock();
        return true;
    }
    // Back to LZ: new tables, then an empty LZ entry end whose flag makes the decoder read
    // tables (or a block header) at the next entry.
    if (!coder.EncodeControl(PPM_CODE_NEW_TABLES))
        return false;
    coder.FinishBlock();
    if (!Drain(out))
        return false;
    partner->StartEntry(true);
    return partner->FinishEntry(&out, true);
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

void PpmEntryEncoder::RememberBefore(size_t end) {
    if (chain.empty()) {
        heads.assign((size_t)1 << HASH_BITS, 0);
        chain.assign(CHAIN_SIZE, 0);
    }
    if (buffer.size() < matchWorth)
        return;
    size_t stop = buffer.size() - matchWorth + 1;
    if (end < stop)
        stop = end;
    // In batches, so that the loads of the chain heads overlap.
    const size_t BATCH = 16;
    uint32_t slots[BATCH];
    while (remembered < stop) {
        size_t n = stop - remembered < BATCH ? stop - remembered : BATCH;
        for (size_t i = 0; i < n; i++) {
            slots[i] = HashAt(insertHash, remembered + i);
            Prefetch(&heads[slots[i] >> (32 - HASH_BITS)]);
        }
        for (size_t i = 0; i < n; i++) {
            size_t at = remembered + i;
            uint32_t& head = heads[slots[i] >> (32 - HASH_BITS)];
            size_t back = head != 0 ? at - (head - 1) : 0;
            chain[(size_t)((slid + at) & (CHAIN_SIZE - 1))] =
                (back < CHAIN_SIZE ? (uint32_t)back : 0) | (slots[i] & TAG_MASK) << CHAIN_BITS;
            head = (uint32_t)(at + 1);
        }
        remembered += n;
    }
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

uint32_t PpmEntryEncoder::MatchLength(size_t from, size_t at, uint32_t limit) const {
    const uint8_t* a = &buffer[from];
    const uint8_t* b = &buffer[at];
    uint32_t n = 0;
    while (n < limit && a[n] == b[n])
        n++;
    return n;
}

uint32_t PpmEntryEncoder::FindMatch(size_t at, uint32_t* distance) {
    size_t left = buffer.size() - at;
    uint32_t limit = left < MAX_COPY ? (uint32_t)left : MAX_COPY;
    if (limit < repeatWorth)
        return 0;
    size_t reach = at - oldest < MAX_DISTANCE ? at - oldest : MAX_DISTANCE;
    uint32_t best = 0;
    if (lastDistance >= 2 && lastDistance <= reach) {
        uint32_t n = MatchLength(at - lastDistance, at, limit);
        if (n >= repeatWorth) {
            best = n;
            *distance = lastDistance;
        }
    }
    if (best == limit || limit < matchWorth)
        return best;
    RememberBefore(at);
    // A candidate must beat the best so far and reach matchWorth.
    uint32_t probe = best >= matchWorth ? best : matchWorth - 1;
    uint32_t key = HashAt(findHash, at);
    uint32_t head = heads[key >> (32 - HASH_BITS)];
    size_t back = head != 0 && head - 1 < at ? at - (head - 1) : 0;
    for (int tries = 0; back != 0 && back <= reach && tries < MAX_CANDIDATES; tries++) {
        size_t from = at - back;
        uint32_t link = chain[(size_t)((slid + from) & (CHAIN_SIZE - 1))];
        // Distance 1 is a run, which escape 4 cannot code.
        if (back >= 2 && link >> CHAIN_BITS == (key & TAG_MASK) &&
            buffer[from + probe] == buffer[at + probe]) {
            uint32_t n = MatchLength(from, at, limit);
            if (n > probe) {
                best = n;
                *distance = (uint32_t)back;
                if (n == limit)
                    break;
                probe = n;
            }
        }
        uint32_t step = link & (CHAIN_SIZE - 1);
        if (step == 0)
            break;
        back += step;
    }
    // A literal usually follows: start loading the next position's chain head meanwhile.
    if (at + 1 + matchWorth <= buffer.size())
        Prefetch(&heads[HashAt(findHash, at + 1) >> (32 - HASH_BITS)]);
    return best;
}

bool PpmEntryEncoder::CodeBuffered(size_t keep) {
    if (!blockStarted && !StartEntryBlock())
        return false;
    while (buffer.size() - pos > keep) {
        uint32_t run = RunLength(pos);
        uint32_t distance = 0;
        uint32_t match = run < MAX_COPY ? FindMatch(pos, &distance) : 0;
        uint32_t length = 0;
        if (run >= RUN_WORTH && run >= match) {
            if (!coder.EncodeRun(run))
                return false;
            runCount++;
            length = run;
        } else if (match != 0) {
            if (!coder.EncodeMatch(match, distance))
                return false;
            matchCount++;
            lastDistance = distance;
            length = match;
        } else {
            if (!coder.EncodeLiteral(buffer[pos]))
                return false;
            pos++;
            continue;
        }
        pos += length;
    }
    return true;
}

void PpmEntryEncoder::SlideBuffer() {
    if (pos <= 2 * (size_t)WINDOW_SIZE)
        return;
    // Keep one window of history; positions in the hash table move down with it.
    RememberBefore(pos);
    size_t shift = pos - WINDOW_SIZE;
    buffer.erase(buffer.begin(), buffer.begin() + (ptrdiff_t)shift);
    pos -= shift;
    slid += shift;
    remembered = remembered > shift ? remembered - shift : 0;
    for (RollingHash* roll : {&insertHash, &findHash})
        roll->pos = roll->pos != SIZE_MAX && roll->pos >= shift ? roll->pos - shift : SIZE_MAX;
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
    failed = !SwitchFromLz(out);
    buffer.insert(buffer.end(), data, data + size);
    failed = failed || !CodeBuffered(LOOKAHEAD);
    SlideBuffer();
    failed = !Drain(out) || failed;
    return !failed;
}

bool PpmEntryEncoder::FinishEntry(PackedSink& out) {
    if (failed)
        return false;
    // An empty entry still gets its block: in a solid group the decoder reads one.
    failed = !SwitchFromLz(out) || !CodeBuffered(0);
    // The end may write LZ bytes after the block: what the block holds goes out first.
    failed = failed || !EndEntry(out);
    SlideBuffer();
    failed = !Drain(out) || failed;
    inEntry = false;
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
