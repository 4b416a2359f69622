// Writing the parsed symbols as LZ blocks: the low-distance codes of the block, new tables or
// the ones in force (whichever is smaller), the symbols with their extra bits, and the codes
// that end a block or an entry. The closing 256 of a block is written only once it is known
// whether new tables or the entry's end follow.
#include <string.h>

#include "pack/huffman_builder.h"
#include "pack/lz_encoder.h"
#include "pack/lz_encoder_tables.h"

namespace {

// Where each table's lengths start in the 404-length list.
const int MAIN_AT = 0;
const int DISTANCE_AT = MAIN_SYMBOLS;
const int LOW_AT = DISTANCE_AT + DISTANCE_SYMBOLS;
const int REPEAT_AT = LOW_AT + LOW_DISTANCE_SYMBOLS;

const uint8_t LOW_NONE = 0xFF;      // the token has no low-distance part
const uint8_t LOW_IMPLICIT = 0xFE;  // covered by an earlier repeat symbol
const uint64_t BITS_IMPOSSIBLE = ~(uint64_t)0;
const uint32_t DRAIN_CHECK_EVERY = 1024;
// Blocks below this many symbols count the group's recent ones when they get new tables.
const uint32_t SMALL_BLOCK_TOKENS = 8192;
const uint32_t SMALL_BLOCK_WEIGHT = 1;
const uint32_t GROUP_HISTORY_SYMBOLS = 1 << 14;

// Distance slots above 9 send their lowest 4 bits through the low-distance table.
inline bool HasLowPart(const LzToken& t, uint32_t* slot) {
    if (t.symbol < SYMBOL_MATCH)
        return false;
    *slot = DistanceSlot(t.distance);
    return *slot > 9;
}

inline uint32_t LowPart(const LzToken& t, uint32_t slot) {
    return (t.distance - 1 - DISTANCE_SLOT_TABLE.base[slot]) & 15;
}

void BuildAllCodes(const uint8_t* lengths, uint16_t* codes) {
    BuildCanonicalCodes(lengths + MAIN_AT, MAIN_SYMBOLS, codes + MAIN_AT);
    BuildCanonicalCodes(lengths + DISTANCE_AT, DISTANCE_SYMBOLS, codes + DISTANCE_AT);
    BuildCanonicalCodes(lengths + LOW_AT, LOW_DISTANCE_SYMBOLS, codes + LOW_AT);
    BuildCanonicalCodes(lengths + REPEAT_AT, REPEAT_LENGTH_SYMBOLS, codes + REPEAT_AT);
}

// Bits of the symbols counted in freq under lengths; impossible when a used symbol has no code.
uint64_t CodedBits(const uint32_t* freq, const uint8_t* lengths) {
    uint64_t bits = 0;
    for (int i = 0; i < TABLE_LENGTHS; i++) {
        if (freq[i] == 0)
            continue;
        if (lengths[i] == 0)
            return BITS_IMPOSSIBLE;
        bits += (uint64_t)freq[i] * lengths[i];
    }
    return bits;
}

// No header for these lengths can be shorter: at least one item of a bit or more for every run
// of equal lengths, and never less than the shortest header of all.
uint64_t TableHeaderBitsAtLeast(const uint8_t* lengths) {
    uint64_t runs = 1;
    for (int i = 1; i < TABLE_LENGTHS; i++)
        runs += lengths[i] != lengths[i - 1] ? 1 : 0;
    uint64_t itemsAtLeast = TABLE_HEADER_MIN_BITS - TABLE_HEADER_FIXED_MIN_BITS;
    return TABLE_HEADER_FIXED_MIN_BITS + (runs > itemsAtLeast ? runs : itemsAtLeast);
}

// The least the symbols counted in freq can cost under any four tables.
uint64_t LeastTableBits(const uint32_t* freq) {
    return LeastCodedBits(freq + MAIN_AT, MAIN_SYMBOLS) +
           LeastCodedBits(freq + DISTANCE_AT, DISTANCE_SYMBOLS) +
           LeastCodedBits(freq + LOW_AT, LOW_DISTANCE_SYMBOLS) +
           LeastCodedBits(freq + REPEAT_AT, REPEAT_LENGTH_SYMBOLS);
}

}  // namespace

// Picks each long distance's low-distance symbol, starting from the decoder's last low value:
// 16 (the last value for this and the next 15 long distances) where a run allows, so the
// decoder's repeat count is back to 0 at the block's end.
void LzEncoder::ChooseLowCodes(uint32_t startLow) {
    uint32_t prev = startLow;
    uint32_t repeats = 0;
    for (uint32_t i = 0; i < tokenCount; i++) {
        uint32_t slot;
        if (!HasLowPart(tokens[i], &slot)) {
            lowCodes[i] = LOW_NONE;
            continue;
        }
        uint32_t low = LowPart(tokens[i], slot);
        if (repeats > 0) {
            lowCodes[i] = LOW_IMPLICIT;
            repeats--;
            continue;
        }
        if (low == prev) {
            uint32_t same = 0;
            for (uint32_t j = i + 1; j < tokenCount && same < LOW_DISTANCE_RUN - 1; j++) {
                uint32_t s;
                if (!HasLowPart(tokens[j], &s))
                    continue;
                if (LowPart(tokens[j], s) != prev)
                    break;
                same++;
            }
            if (same == LOW_DISTANCE_RUN - 1) {
                lowCodes[i] = (uint8_t)LOW_DISTANCE_REPEAT;
                repeats = LOW_DISTANCE_RUN - 1;
                continue;
            }
        }
        lowCodes[i] = (uint8_t)low;
        prev = low;
    }
    lowEnd = prev;
}

// Symbol counts of the block (with its closing 256) in the 404-list layout. Extra bits are the
// same whichever tables code the block, so they are left out of every comparison.
void LzEncoder::CountSymbols(uint32_t* freq) const {
    memset(freq, 0, sizeof(uint32_t) * TABLE_LENGTHS);
    freq[MAIN_AT + SYMBOL_END_OF_BLOCK]++;
    for (uint32_t i = 0; i < tokenCount; i++) {
        const LzToken& t = tokens[i];
        freq[MAIN_AT + t.symbol]++;
        if (t.symbol >= SYMBOL_MATCH) {
            freq[DISTANCE_AT + DistanceSlot(t.distance)]++;
            if (lowCodes[i] <= LOW_DISTANCE_REPEAT)
                freq[LOW_AT + lowCodes[i]]++;
        } else if (t.symbol >= SYMBOL_REPEAT_OLD && t.symbol < SYMBOL_SHORT_MATCH) {
            freq[REPEAT_AT + LengthSlot(t.lengthOffset)]++;
        }
    }
}

// Tables fitted to a small block alone lack codes for most symbols, so the next small entry
// of the group could not go on with them and would pay for a table header of its own (often
// more than its symbols). Within a solid group, a small block's tables therefore also count
// the group's recent symbols and give every symbol a code.
void LzEncoder::BuildNewLengths(const uint32_t* freq, uint8_t* lengths) const {
    uint32_t mixed[TABLE_LENGTHS];
    if (groupTotal > 0 && tokenCount < SMALL_BLOCK_TOKENS) {
        for (int i = 0; i < TABLE_LENGTHS; i++)
            mixed[i] = freq[i] * SMALL_BLOCK_WEIGHT + groupFreq[i] + 1;
        freq = mixed;
    }
    BuildCodeLengths(freq + MAIN_AT, MAIN_SYMBOLS, MAX_CODE_LENGTH, lengths + MAIN_AT);
    BuildCodeLengths(freq + DISTANCE_AT, DISTANCE_SYMBOLS, MAX_CODE_LENGTH, lengths + DISTANCE_AT);
    BuildCodeLengths(freq + LOW_AT, LOW_DISTANCE_SYMBOLS, MAX_CODE_LENGTH, lengths + LOW_AT);
    BuildCodeLengths(freq + REPEAT_AT, REPEAT_LENGTH_SYMBOLS, MAX_CODE_LENGTH, lengths + REPEAT_AT);
}

// Halving keeps the counts to the group's recent blocks.
void LzEncoder::RememberGroupSymbols(const uint32_t* freq) {
    for (int i = 0; i < TABLE_LENGTHS; i++) {
        groupFreq[i] += freq[i];
        groupTotal += freq[i];
    }
    while (groupTotal > GROUP_HISTORY_SYMBOLS) {
        groupTotal = 0;
        for (int i = 0; i < TABLE_LENGTHS; i++) {
            groupFreq[i] /= 2;
            groupTotal += groupFreq[i];
        }
    }
}

bool LzEncoder::WriteBlock(PackedSink* out) {
    // Another block follows in this entry, or the entry's first block comes after tables
    // the decoder keeps: new tables are announced by 256 and a 1 bit.
    bool announce = tablesValid;
    uint32_t freqNew[TABLE_LENGTHS];
    ChooseLowCodes(0);
    uint32_t lowAfterNew = lowEnd;
    CountSymbols(freqNew);
    uint64_t announceBits = 0;
    if (announce) {
        uint64_t at = bits.TotalBits() + tableLengths[MAIN_AT + SYMBOL_END_OF_BLOCK] + 1;
        announceBits = tableLengths[MAIN_AT + SYMBOL_END_OF_BLOCK] + 1 + ((8 - at % 8) & 7);
    }

    // The first block of a solid entry may go on with the tables in force, when that costs no
    // more than new tables would. Most small entries are settled by what new tables could cost
    // at the very least, so their lengths (the dearest part of a small entry: every symbol
    // gets a code, with the length-limited builder) and their header are never built. The
    // decision is the same as with the real cost, which is never below the bound.
    bool triedKeep = !blockOpen && tablesValid;
    bool keep = false;
    uint64_t keepBits = BITS_IMPOSSIBLE;
    uint32_t freqKeep[TABLE_LENGTHS];
    if (triedKeep) {
        // Starting from low value 0 the block's low codes are already the ones counted.
        if (prevLowDistance != 0) {
            ChooseLowCodes(prevLowDistance);
            CountSymbols(freqKeep);
        } else {
            memcpy(freqKeep, freqNew, sizeof(freqKeep));
        }
        keepBits = CodedBits(freqKeep, tableLengths);
        keep = keepBits != BITS_IMPOSSIBLE &&
               keepBits <= LeastTableBits(freqNew) + announceBits + TABLE_HEADER_MIN_BITS;
    }
    uint8_t newLengths[TABLE_LENGTHS];
    TableHeaderPlan plan;
    if (!keep) {
        BuildNewLengths(freqNew, newLengths);
        uint64_t newBits = CodedBits(freqNew, newLengths) + announceBits;
        bool planned = false;
        if (keepBits != BITS_IMPOSSIBLE) {
            // A closer bound of the header still settles some without planning one.
            uint64_t headerAtLeast = TableHeaderBitsAtLeast(newLengths);
            newBits += headerAtLeast;
            if (keepBits > newBits) {
                PlanTableHeader(tableLengths, newLengths, &plan);
                planned = true;
                newBits += plan.bits - headerAtLeast;
            }
            keep = keepBits <= newBits;
        }
        if (!keep && !planned)
            PlanTableHeader(tableLengths, newLengths, &plan);
        if (!keep && triedKeep && prevLowDistance != 0)
            ChooseLowCodes(0);
    }
    const uint32_t* used = keep ? freqKeep : freqNew;
    RememberGroupSymbols(used);
    for (int i = 0; i < MAIN_SYMBOLS; i++)
        stats.mainSymbols[i] += used[MAIN_AT + i];
    for (int i = 0; i < DISTANCE_SYMBOLS; i++)
        stats.distanceSlots[i] += used[DISTANCE_AT + i];
    stats.lowDistanceRepeats += used[LOW_AT + LOW_DISTANCE_REPEAT];

    if (keep) {
        prevLowDistance = lowEnd;
        stats.keptTables++;
        UpdateModelFromTables(false);
    } else {
        stats.blocks++;
        stats.deltaTables += plan.delta ? 1 : 0;
        if (announce) {
            const uint16_t* codes = TableCodes();
            bits.PutBits(codes[MAIN_AT + SYMBOL_END_OF_BLOCK],
                         tableLengths[MAIN_AT + SYMBOL_END_OF_BLOCK]);
            bits.PutBits(1, 1);
            bits.AlignToByte();
        }
        WriteTableHeader(plan, &bits);
        memcpy(tableLengths, newLengths, sizeof(tableLengths));
        tablesValid = true;
        prevLowDistance = lowAfterNew;
        UpdateModelFromTables(false);
    }
    blockOpen = true;
    bool ok = WriteSymbols(out);
    tokenCount = 0;
    recordBytes.SetCount(0);
    return ok;
}

const uint16_t* LzEncoder::TableCodes() {
    if (!codesBuilt || memcmp(codesOf, tableLengths, sizeof(codesOf)) != 0) {
        BuildAllCodes(tableLengths, tableCodes);
        memcpy(codesOf, tableLengths, sizeof(codesOf));
        codesBuilt = true;
    }
    return tableCodes;
}

bool LzEncoder::WriteSymbols(PackedSink* out) {
    const uint16_t* codes = TableCodes();
    const uint8_t* len = tableLengths;
    for (uint32_t i = 0; i < tokenCount; i++) {
        if (i % DRAIN_CHECK_EVERY == 0 && bits.WantsDrain() && !bits.Drain(out))
            return false;
        const LzToken& t = tokens[i];
        bits.PutBits(codes[MAIN_AT + t.symbol], len[MAIN_AT + t.symbol]);
        if (t.symbol == SYMBOL_FILTER_RECORD) {
            for (uint32_t k = 0; k < t.lengthOffset; k++)
                bits.PutBits(recordBytes[(int32_t)(t.distance + k)], 8);
            if (bits.WantsDrain() && !bits.Drain(out))
                return false;
            continue;
        }
        if (t.symbol < SYMBOL_REPEAT_LAST)
            continue;
        if (t.symbol >= SYMBOL_MATCH) {
            uint32_t s = t.symbol - SYMBOL_MATCH;
            bits.PutBits(t.lengthOffset - LENGTH_BASE[s], LENGTH_BITS[s]);
            uint32_t slot = DistanceSlot(t.distance);
            bits.PutBits(codes[DISTANCE_AT + slot], len[DISTANCE_AT + slot]);
            uint32_t v = t.distance - 1 - DISTANCE_SLOT_TABLE.base[slot];
            uint32_t b = DISTANCE_SLOT_TABLE.bits[slot];
            if (slot <= 9) {
                bits.PutBits(v, (int)b);
                continue;
            }
            if (b > 4)
                bits.PutBits(v >> 4, (int)b - 4);
            uint8_t low = lowCodes[i];
            if (low <= LOW_DISTANCE_REPEAT)
                bits.PutBits(codes[LOW_AT + low], len[LOW_AT + low]);
        } else if (t.symbol >= SYMBOL_SHORT_MATCH) {
            uint32_t s = t.symbol - SYMBOL_SHORT_MATCH;
            bits.PutBits(t.distance - 1 - SHORT_DISTANCE_BASE[s], SHORT_DISTANCE_BITS[s]);
        } else if (t.symbol >= SYMBOL_REPEAT_OLD) {
            uint32_t s = LengthSlot(t.lengthOffset);
            bits.PutBits(codes[REPEAT_AT + s], len[REPEAT_AT + s]);
            bits.PutBits(t.lengthOffset - LENGTH_BASE[s], LENGTH_BITS[s]);
        }
    }
    return !bits.WantsDrain() || bits.Drain(out);
}

bool LzEncoder::WriteEndOfEntry(PackedSink* out, bool nextReadsTables) {
    const uint16_t* codes = TableCodes();
    bits.PutBits(codes[MAIN_AT + SYMBOL_END_OF_BLOCK], tableLengths[MAIN_AT + SYMBOL_END_OF_BLOCK]);
    // 00: the next solid entry goes on with these tables; 01: it starts with new ones.
    bits.PutBits(nextReadsTables ? 1 : 0, 2);
    bits.AlignToByte();
    tablesValid = !nextReadsTables;
    blockOpen = false;
    return bits.Drain(out);
}

bool LzEncoder::WriteTableSwitch(PackedSink* out) {
    if (!tablesValid)
        return true;
    bits.Reset();
    uint16_t codes[TABLE_LENGTHS];
    BuildAllCodes(tableLengths, codes);
    bits.PutBits(codes[MAIN_AT + SYMBOL_END_OF_BLOCK], tableLengths[MAIN_AT + SYMBOL_END_OF_BLOCK]);
    bits.PutBits(1, 1);
    bits.AlignToByte();
    tablesValid = false;
    return bits.Drain(out);
}
