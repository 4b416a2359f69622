// The LZ encoder's life cycle and data flow: the level settings, the sliding window buffer that
// takes the entry's bytes chunk by chunk, parsing as far as the lookahead allows, and handing
// full blocks to the block writer.
#include "pack/lz_encoder.h"

#include <string.h>

#include "pack/lz_encoder_optimal.h"
#include "platform/containers.h"

namespace {

// A small solid entry is coded best with the tables in force, if they have a code for every
// symbol it needs: its first bytes are parsed avoiding symbols without one. Past this many
// bytes the entry's first block will bring its own tables anyway.
const uint32_t FIT_TABLES_BYTES = 16384;

// Bytes kept unparsed after pos while more input may come, so every parsed position sees its
// longest possible match and the lazy parse can look ahead.
const uint32_t LOOKAHEAD = 4096;
const uint32_t BUFFER_CAPACITY = 2 * WINDOW_SIZE + 2 * LOOKAHEAD;
const uint32_t BUFFER_SLACK = 16;

// How far ahead of the position being recorded the finder's tables are fetched.
const uint32_t PREFETCH_AHEAD = 8;

struct LevelSettings {
    MatchFinderParams finder;
    int parse;              // 0 greedy, 1 lazy, 2 cost-based
    int lazySteps;          // positions a lazy parse looks ahead
    uint32_t niceLength;    // lazy: a match this long is taken at once; cost-based: ends a segment
    uint32_t insertInMatch; // positions recorded inside a taken match (0: all of them)
    int repeatChecks;       // old distances the greedy and lazy parses try
    bool literalSkipping;   // runs without matches are searched sparsely
    // Symbols per block: small blocks follow changing data, and tables sent as changes
    // cost little.
    uint32_t blockTokens;
};

const LevelSettings LEVELS[5] = {
    {{FINDER_HASH_BUCKETS, 15, 2, 16, 0}, 0, 0, 16, 1, 1, true, 0x4000},
    {{FINDER_HASH_BUCKETS, 15, 4, 32, 0}, 0, 0, 32, 4, 2, true, 0x4000},
    {{FINDER_HASH_BUCKETS, 15, 4, 64, 1}, 1, 1, 24, 4, 2, true, 0x4000},
    {{FINDER_HASH_BUCKETS, 17, 8, 64, 2}, 2, 0, 64, 0, 4, false, 0x2000},
    {{FINDER_BINARY_TREE, 20, 48, 128, 2}, 2, 0, 128, 0, 4, false, 0x2000},
};

}  // namespace

LzEncoder::~LzEncoder() {
    HeapRelease(buffer);
    HeapRelease(matches);
    HeapRelease(tokens);
    HeapRelease(lowCodes);
    HeapRelease(nodes);
}

bool LzEncoder::Init(int newLevel) {
    if (newLevel < 1 || newLevel > 5)
        return false;
    level = newLevel;
    const LevelSettings& s = LEVELS[newLevel - 1];
    parseKind = s.parse == 0 ? PARSE_GREEDY : s.parse == 1 ? PARSE_LAZY : PARSE_OPTIMAL;
    lazySteps = s.lazySteps;
    niceLength = s.niceLength;
    insertInMatch = s.insertInMatch;
    repeatChecks = s.repeatChecks;
    literalSkipping = s.literalSkipping;
    blockTokens = s.blockTokens;

    HeapRelease(buffer);
    HeapRelease(matches);
    HeapRelease(tokens);
    HeapRelease(lowCodes);
    HeapRelease(nodes);
    nodes = nullptr;
    // Room past a full block: a parse step's last segment, and the filter records announced
    // before it.
    size_t tokenCapacity = (size_t)blockTokens + OPTIMAL_SEGMENT + 64;
    buffer = static_cast<uint8_t*>(HeapAllocate(BUFFER_CAPACITY + BUFFER_SLACK));
    matches = static_cast<LzMatch*>(HeapAllocate(sizeof(LzMatch) * MAX_MATCH_LIST));
    tokens = static_cast<LzToken*>(HeapAllocate(sizeof(LzToken) * tokenCapacity));
    lowCodes = static_cast<uint8_t*>(HeapAllocate(tokenCapacity));
    if (parseKind == PARSE_OPTIMAL)
        nodes = static_cast<LzOptimalNode*>(
            HeapAllocate(sizeof(LzOptimalNode) * (OPTIMAL_SEGMENT + MAX_MATCH + 1)));
    if (buffer == nullptr || matches == nullptr || tokens == nullptr || lowCodes == nullptr ||
        (parseKind == PARSE_OPTIMAL && nodes == nullptr) || !bits.Init() ||
        !finder.Init(s.finder))
        return false;
    // The tail past the data is read by nothing that matters, but keep it defined.
    memset(buffer, 0, BUFFER_CAPACITY + BUFFER_SLACK);
    finder.SetBuffer(buffer);
    pos = end = finderPos = 0;
    tokenCount = 0;
    memset(&stats, 0, sizeof(stats));
    cachedCount = 0;
    StartEntry(false);
    return true;
}

void LzEncoder::StartEntry(bool solid) {
    if (!solid) {
        // What the decoder forgets at a non-solid start.
        state.Reset();
        memset(tableLengths, 0, sizeof(tableLengths));
        memset(groupFreq, 0, sizeof(groupFreq));
        groupTotal = 0;
        tablesValid = false;
        prevLowDistance = 0;
        finder.historyStart = pos;
        model.SetDefaults();
        modelFresh = true;
        programBook.Clear();
    }
    StartEntryFilters();
    bits.Reset();
    blockOpen = false;
    tokenCount = 0;
    cachedCount = 0;
    entryParsed = 0;
    fitTables = false;
    misses = 0;
}

void LzEncoder::UpdateModelFromTables(bool fit) {
    fitTables = fit;
    // The prices are a function of the lengths and fit alone; the entries of a solid group ask
    // for the same ones again and again, both ways.
    ModelFromTables& known = modelsFromTables[fit ? 1 : 0];
    if (known.valid && memcmp(known.lengths, tableLengths, sizeof(known.lengths)) == 0) {
        model = known.model;
        return;
    }
    model.SetFromLengths(tableLengths, tableLengths + MAIN_SYMBOLS,
                         tableLengths + MAIN_SYMBOLS + DISTANCE_SYMBOLS,
                         tableLengths + MAIN_SYMBOLS + DISTANCE_SYMBOLS + LOW_DISTANCE_SYMBOLS,
                         fit);
    known.model = model;
    memcpy(known.lengths, tableLengths, sizeof(known.lengths));
    known.valid = true;
}

bool LzEncoder::Feed(const uint8_t* data, size_t size, PackedSink* out) {
    if (entryFilters)
        return FeedStaged(data, size, out);
    return FeedWindow(data, size, out);
}

bool LzEncoder::FeedWindow(const uint8_t* data, size_t size, PackedSink* out) {
    for (;;) {
        while (end - pos > LOOKAHEAD) {
            ParseAnnouncing(end - LOOKAHEAD);
            if (BlockFull() && !WriteBlock(out))
                return false;
        }
        if (size == 0)
            return true;
        uint32_t n = Append(data, size);
        if (windowListener != nullptr)
            windowListener->WindowBytes(data, n);
        data += n;
        size -= n;
    }
}

uint32_t LzEncoder::Append(const uint8_t* data, size_t size) {
    if (end == BUFFER_CAPACITY)
        SlideBuffer();
    uint32_t room = BUFFER_CAPACITY - end;
    uint32_t n = size < room ? (uint32_t)size : room;
    memcpy(buffer + end, data, n);
    end += n;
    return n;
}

bool LzEncoder::FinishEntry(PackedSink* out, bool nextReadsTables) {
    if (!FinishStaged(out))
        return false;
    while (pos < end) {
        ParseAnnouncing(end);
        if (BlockFull() && !WriteBlock(out))
            return false;
    }
    if ((tokenCount > 0 || !blockOpen) && !WriteBlock(out))
        return false;
    return WriteEndOfEntry(out, nextReadsTables);
}

bool LzEncoder::AddHistory(const uint8_t* data, size_t size) {
    if (pos != end || tokenCount != 0 || pendingFirst < pendingFilters.count)
        return false;
    cachedCount = 0;
    while (size > 0) {
        uint32_t n = Append(data, size);
        data += n;
        size -= n;
        SkipTo(end);
        pos = end;
    }
    return true;
}

// Keeps one window of history before pos: everything moves down by WINDOW_SIZE, which the
// parse loop guarantees is behind pos - WINDOW_SIZE.
void LzEncoder::SlideBuffer() {
    memmove(buffer, buffer + WINDOW_SIZE, end - WINDOW_SIZE);
    pos -= WINDOW_SIZE;
    end -= WINDOW_SIZE;
    finderPos -= WINDOW_SIZE;
    cachedFrom -= WINDOW_SIZE;
    for (int32_t i = pendingFirst; i < pendingFilters.count; i++)
        pendingFilters[i].start -= WINDOW_SIZE;
    finder.Slide();
}

void LzEncoder::SkipTo(uint32_t to) {
    // The fast levels record only the first few positions inside a match, and its last one.
    if (insertInMatch != 0 && to - finderPos > insertInMatch + 1) {
        SkipTo(finderPos + insertInMatch);
        finderPos = to - 1;
    }
    for (; finderPos < to; finderPos++) {
        uint32_t ahead = finderPos + PREFETCH_AHEAD;
        if (ahead < to)
            finder.Prefetch(ahead, end - ahead);
        finder.Skip(finderPos, end - finderPos);
    }
}

// Prices for the start of an entry. Without tables, or when the tables in force have no code
// for some byte about to be coded, literal prices come from the bytes themselves. Otherwise a
// solid entry is parsed to fit the tables in force for a while, in case it is small.
void LzEncoder::PrepareEntryModel() {
    uint32_t n = end - pos < FIT_TABLES_BYTES ? end - pos : FIT_TABLES_BYTES;
    if (modelFresh) {
        model.SetLiteralsFromBytes(buffer + pos, n);
        modelFresh = false;
        return;
    }
    // Tables built within a solid group have a code for every byte: then nothing is scanned.
    bool covered = true;
    for (int b = 0; b < 256; b++)
        covered &= tableLengths[b] != 0;
    if (!covered) {
        bool seen[256] = {false};
        for (uint32_t i = 0; i < n; i++)
            seen[buffer[pos + i]] = true;
        covered = true;
        for (int b = 0; b < 256; b++)
            covered &= !seen[b] || tableLengths[b] != 0;
    }
    UpdateModelFromTables(covered && tablesValid);
    if (!covered)
        model.SetLiteralsFromBytes(buffer + pos, n);
}

void LzEncoder::Parse(uint32_t limit) {
    if (entryParsed == 0)
        PrepareEntryModel();
    uint32_t before = pos;
    if (fitTables && entryParsed >= FIT_TABLES_BYTES)
        UpdateModelFromTables(false);
    if (parseKind == PARSE_OPTIMAL)
        ParseOptimal(limit);
    else
        ParseGreedyOrLazy(limit);
    entryParsed += pos - before;
}
