// The LZ encoder of the packer: turns an entry's bytes into the LZ packed data the decoder reads
// (literals and matches over a 4 MiB window, Huffman tables per block), streaming, so entries of
// any size pass through a bounded buffer. In a solid group the history carries from entry to entry.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "pack/bit_writer.h"
#include "pack/entry_encoder.h"
#include "pack/filter_detect.h"
#include "pack/filter_record.h"
#include "pack/lz_cost.h"
#include "pack/lz_encoder_tokens.h"
#include "pack/lz_match_finder.h"
#include "unpack/lz_decoder.h"

struct LzOptimalNode;

// What the encoder has written since Init: symbol use by kind and how blocks were coded.
struct LzEncoderStats {
    uint64_t mainSymbols[MAIN_SYMBOLS];  // literals, 256 (block and entry ends), matches
    uint64_t distanceSlots[DISTANCE_SYMBOLS];
    uint64_t lowDistanceRepeats;  // low-distance symbol 16
    uint64_t blocks;              // blocks with new tables
    uint64_t deltaTables;         // of those, tables sent as changes
    uint64_t keptTables;          // entries whose first block went on with the tables in force
    uint64_t filterBlocks;        // blocks sent through a standard filter
};

// Told every byte that enters the encoder's window through Feed, as the decoder's window will
// hold it (filtered blocks filtered): another method sharing the solid group copies from it.
class WindowListener {
public:
    virtual ~WindowListener() {}
    virtual void WindowBytes(const uint8_t* data, size_t size) = 0;
};

class LzEncoder {
public:
    LzEncoder() {}
    ~LzEncoder();
    LzEncoder(const LzEncoder&) = delete;
    LzEncoder& operator=(const LzEncoder&) = delete;

    // Allocates what level 1 (fastest) to 5 (smallest output) needs: the window buffer and the
    // match finder, about 10 MiB at levels 1-3, 17 MiB at 4 and 45 MiB at 5. False for another
    // level or when out of memory. Leaves a fresh (non-solid) state.
    bool Init(int level);
    // Standard filters (x86 code, audio samples, pixels, record tables) for the entries started
    // from now on; on by default.
    void EnableFilters(bool enable) { filtersEnabled = enable; }

    // Each entry is StartEntry, any number of Feed calls, then FinishEntry; its packed data is
    // what went to the sinks in between (the decoder's Unpack with version 29).
    // solid: the decoder keeps its state from the previous entry (Unpack with solid set), so
    // matches may reach into earlier entries. Every entry of a solid group must come from this
    // encoder, in order.
    void StartEntry(bool solid);
    // The next bytes of the entry; whole packed bytes go to out as they become ready.
    // False when out fails.
    bool Feed(const uint8_t* data, size_t size, PackedSink* out);
    // Codes what is left and ends the entry's packed data (padded to a whole byte).
    // nextReadsTables: the next entry of the solid group starts with new tables (needed when it
    // is not coded by this encoder's LZ blocks); otherwise it may keep the last tables.
    // False when out fails.
    bool FinishEntry(PackedSink* out, bool nextReadsTables = false);

    // Entries of a solid group that another method codes (PPM) share the decoder's window:
    // their bytes are added here, between entries, so later matches may reach them. False
    // when called inside an entry.
    bool AddHistory(const uint8_t* data, size_t size);
    // For an entry of another method that follows this encoder's entry in a solid group: when
    // the decoder would go on with the tables in force, writes the code that makes it read new
    // tables (where the other method's block header follows). False when out fails.
    bool WriteTableSwitch(PackedSink* out);
    void SetWindowListener(WindowListener* listener) { windowListener = listener; }
    // Whether a solid entry would start with the tables in force.
    bool TablesInForce() const { return tablesValid; }

    // Packed bytes of the current (or just finished) entry.
    uint64_t PackedSize() const { return (bits.TotalBits() + 7) / 8; }
    const LzEncoderStats& Stats() const { return stats; }

private:
    enum ParseKind { PARSE_GREEDY, PARSE_LAZY, PARSE_OPTIMAL };
    struct Candidate {
        uint32_t length;  // 0: none worth taking
        uint32_t distance;
        int32_t gain;     // bits saved against literals, estimated, in 1/16 bit
    };

    // ---- lz_encoder.cpp: buffer and entry flow
    // Takes bytes (already filtered) into the window and parses what the lookahead allows.
    bool FeedWindow(const uint8_t* data, size_t size, PackedSink* out);
    // Copies as much of data as fits after end (sliding first when full); returns the count.
    uint32_t Append(const uint8_t* data, size_t size);
    void SlideBuffer();
    void Parse(uint32_t limit);
    void PrepareEntryModel();
    // Prices from the tables in force; fit: avoid symbols they have no code for.
    void UpdateModelFromTables(bool fit);
    void EmitLiteral() {
        tokens[tokenCount++] = LiteralToken(buffer[pos]);
        pos++;
    }
    void EmitMatch(uint32_t length, uint32_t distance) {
        tokens[tokenCount++] = state.Code(length, distance);
        pos += length;
    }
    // Records the positions the finder has not seen, up to (not including) to.
    void SkipTo(uint32_t to);
    bool BlockFull() const { return tokenCount >= blockTokens; }

    // ---- lz_encoder_filters.cpp: filter blocks and their records
    struct PendingFilter {
        uint32_t start;  // buffer position of the block
        FilterInvocation invocation;
    };
    void StartEntryFilters();
    // Passes entry bytes on towards the window, holding back the block being collected.
    bool FeedStaged(const uint8_t* data, size_t size, PackedSink* out);
    void StageBytes(const uint8_t* data, size_t size);
    // Decides the entry's plan from the bytes staged so far, then passes them on.
    bool PlanFromStage(PackedSink* out);
    // Sends the collected block (filtered when the plan says so and it pays) to the window.
    bool FlushStagedBlock(PackedSink* out);
    bool FinishStaged(PackedSink* out);
    // Parses up to limit; every filter block a token could reach is announced first.
    void ParseAnnouncing(uint32_t limit);
    bool FilterAndQueue(uint8_t* block, uint32_t size, PackedSink* out);
    bool WriteRecordToken(const LzToken& t);

    // ---- lz_encoder_parse.cpp: greedy and lazy parsing
    void ParseGreedyOrLazy(uint32_t limit);
    Candidate BestCandidate(uint32_t at);
    // Length of the copy from distance back at position at, at most limit.
    uint32_t RepeatLength(uint32_t at, uint32_t distance, uint32_t limit) const;
    bool DistanceUsable(uint32_t at, uint32_t distance) const {
        return distance != 0 && distance <= MAX_DISTANCE && at - finder.historyStart >= distance;
    }

    // ---- lz_encoder_optimal.cpp: the cost-based parse of levels 4 and 5
    struct ForcedChoice {
        uint32_t length;
        uint32_t distance;
        int32_t gain;
    };
    void ParseOptimal(uint32_t limit);
    uint32_t OptimalSegment(uint32_t limit);
    void ConsiderForced(const LzCodingState& s, uint32_t available, uint32_t distance,
                        ForcedChoice* choice) const;

    // ---- lz_encoder_blocks.cpp: blocks, tables and the end of an entry
    bool WriteBlock(PackedSink* out);
    bool WriteEndOfEntry(PackedSink* out, bool nextReadsTables);
    void ChooseLowCodes(uint32_t startLow);
    void CountSymbols(uint32_t* freq) const;
    void BuildNewLengths(const uint32_t* freq, uint8_t* lengths) const;
    void RememberGroupSymbols(const uint32_t* freq);
    bool WriteSymbols(PackedSink* out);

    ParseKind parseKind = PARSE_GREEDY;
    int lazySteps = 0;
    uint32_t niceLength = 32;
    uint32_t insertInMatch = 0;
    int repeatChecks = 4;  // old distances a greedy or lazy parse tries
    bool literalSkipping = false;  // long runs without matches are searched sparsely
    uint32_t misses = 0;           // positions in a row without a match
    uint32_t blockTokens = 0;

    // Window buffer: the last WINDOW_SIZE bytes before pos are history, [pos, end) not yet coded.
    uint8_t* buffer = nullptr;
    uint32_t pos = 0;
    uint32_t end = 0;
    LzMatchFinder finder;
    uint32_t finderPos = 0;  // next position the finder has not recorded
    LzMatch* matches = nullptr;
    Candidate cached[3];     // candidates of positions after pos already searched (lazy parse)
    uint32_t cachedFrom = 0;
    int cachedCount = 0;

    // Parse result of the block being built, and the decoder's match history after it.
    LzCodingState state;
    LzToken* tokens = nullptr;
    uint8_t* lowCodes = nullptr;  // per token: low-distance symbol, or 0xFF when none is sent
    uint32_t tokenCount = 0;
    LzCostModel model;
    struct ModelFromTables {
        bool valid = false;
        uint8_t lengths[TABLE_LENGTHS];
        LzCostModel model;
    };
    ModelFromTables modelsFromTables[2];  // the last prices from the tables, without and with fit
    bool modelFresh = true;       // no tables yet: literal prices come from the data
    // The entry may go on with the tables in force: its first bytes are parsed to fit them.
    bool fitTables = false;
    uint64_t entryParsed = 0;     // bytes of the entry parsed so far

    // The decoder's table state: the lengths of the tables in force (zero when none), whether
    // a solid entry would start with them, and the last low-distance symbol.
    BitWriter bits;
    uint8_t tableLengths[TABLE_LENGTHS];
    // The codes of tableLengths, built again only when the lengths they were built from
    // (codesOf) differ: the entries of a solid group often share one set of tables.
    const uint16_t* TableCodes();
    uint16_t tableCodes[TABLE_LENGTHS];
    uint8_t codesOf[TABLE_LENGTHS];
    bool codesBuilt = false;
    // Symbol counts of the solid group's recent blocks: a small entry's new tables are built
    // from them too, so that the entries after it can go on with those tables.
    uint32_t groupFreq[TABLE_LENGTHS];
    uint32_t groupTotal = 0;
    bool tablesValid = false;
    bool blockOpen = false;  // symbols written after the last tables, closing 256 not yet
    uint32_t prevLowDistance = 0;
    uint32_t lowEnd = 0;  // the last low-distance symbol after ChooseLowCodes

    LzOptimalNode* nodes = nullptr;
    LzEncoderStats stats;

    // Filters: the entry's plan, the block being collected, the blocks waiting in the window
    // for their record, and the records of the tokens of the current block.
    int level = 3;
    WindowListener* windowListener = nullptr;
    bool filtersEnabled = true;
    bool entryFilters = true;        // filtersEnabled when the entry started
    bool planned = false;
    FilterPlan plan;
    uint64_t entryTaken = 0;         // entry bytes that went past the stage
    GrowArray<uint8_t> stage;
    GrowArray<uint8_t> scratch;      // filtered block of the split filters
    GrowArray<PendingFilter> pendingFilters;
    int32_t pendingFirst = 0;        // first not yet announced
    FilterProgramBook programBook;
    GrowArray<uint8_t> recordBytes;  // records of the block's 257 tokens, one after another
};
