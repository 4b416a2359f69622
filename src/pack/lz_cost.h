// What the LZ encoder's symbols cost: the slot of a length or a distance, the length bonus the
// decoder adds for far distances, and prices in 1/16 bit taken from the code lengths of the
// last tables written. The parsers choose between literals and the kinds of match with them.
#pragma once
#include <stdint.h>

#include "unpack/lz_constants.h"

// ---- symbol layout of the main table
const uint32_t SYMBOL_END_OF_BLOCK = 256;
const uint32_t SYMBOL_FILTER_RECORD = 257;  // a filter record's bytes follow
const uint32_t SYMBOL_REPEAT_LAST = 258;
const uint32_t SYMBOL_REPEAT_OLD = 259;   // ... 262: oldDistances[0..3]
const uint32_t SYMBOL_SHORT_MATCH = 263;  // ... 270: length 2, distance 1..256
const uint32_t SYMBOL_MATCH = 271;        // ... 298: a length slot, then a distance
const uint32_t LOW_DISTANCE_REPEAT = 16;  // in the low-distance table: 16 more of the last low
const uint32_t LOW_DISTANCE_RUN = 16;     // long distances covered by one repeat symbol

// ---- match limits (decoded lengths)
// The decoder's flush check happens between symbols, so no symbol may produce 260 bytes or more.
const uint32_t MAX_MATCH = 259;
const uint32_t MAX_REPEAT_MATCH = 257;  // 2 + the largest length slot value
const uint32_t MAX_SHORT_DISTANCE = 256;
// Distances reach one byte less than the window; the match finders' node arrays alias
// positions exactly one window apart.
const uint32_t MAX_DISTANCE = 0x3FFFFF;
const uint32_t FAR_DISTANCE_1 = 0x2000;   // from here a match is one byte longer than coded
const uint32_t FAR_DISTANCE_2 = 0x40000;  // and from here two bytes

// Bytes the decoder adds to a new match's coded length at this distance.
inline uint32_t LengthBonus(uint32_t distance) {
    return (distance >= FAR_DISTANCE_1 ? 1u : 0u) + (distance >= FAR_DISTANCE_2 ? 1u : 0u);
}
// Shortest new match at this distance (the coded length starts at 3).
inline uint32_t MinMatchLength(uint32_t distance) { return 3 + LengthBonus(distance); }
// Longest new match at this distance.
inline uint32_t MaxMatchLength(uint32_t distance) {
    uint32_t n = 258 + LengthBonus(distance);
    return n < MAX_MATCH ? n : MAX_MATCH;
}

// Slot of a length offset 0..255 (coded length - 3 for matches, length - 2 for repeats).
uint32_t LengthSlot(uint32_t offset);
// Slot of a distance 1..0x400000.
uint32_t DistanceSlot(uint32_t distance);
// Slot 0..7 of a short distance 1..256.
uint32_t ShortDistanceSlot(uint32_t distance);

const uint32_t PRICE_SCALE = 16;  // prices are in 1/16 bit
const uint32_t PRICE_INFINITE = 0x3FFFFFFF;

// Prices from code lengths. Symbols the last tables did not use get a price a little above the
// longest code of their table, since the next tables will give them a code if they are used.
class LzCostModel {
public:
    // A prior for data nothing is known about yet: flat literals and typical match costs.
    void SetDefaults();
    // From the four tables' code lengths (299, 60, 17, 28 entries). avoidUnused: symbols
    // without a code are priced out, for a parse that should fit the tables as they are.
    void SetFromLengths(const uint8_t* mainLengths, const uint8_t* distanceLengths,
                        const uint8_t* lowLengths, const uint8_t* repeatLengths,
                        bool avoidUnused = false);
    // Literal prices from the byte frequencies of data about to be coded (the other prices stay).
    void SetLiteralsFromBytes(const uint8_t* data, uint32_t size);

    uint32_t Literal(uint8_t value) const { return mainPrice[value]; }
    uint32_t AverageLiteral() const { return averageLiteral; }
    // A new match; distance <= MAX_DISTANCE, MinMatchLength <= length <= MaxMatchLength.
    uint32_t Match(uint32_t length, uint32_t distance) const {
        return DistancePrice(distance) + MatchLength(length - 3 - LengthBonus(distance));
    }
    uint32_t DistancePrice(uint32_t distance) const;
    // Length part of a new match from its offset (coded length - 3).
    uint32_t MatchLength(uint32_t offset) const { return matchLength[offset]; }
    // Repeat of oldDistances[k], length 2..MAX_REPEAT_MATCH.
    uint32_t Repeat(uint32_t k, uint32_t length) const {
        return repeatSymbol[k] + repeatLength[length - 2];
    }
    uint32_t RepeatLast() const { return repeatLast; }
    uint32_t Short(uint32_t distance) const { return shortMatch[distance - 1]; }

private:
    void Derive();

    uint32_t mainPrice[299];
    uint32_t distancePrice[60];
    uint32_t lowPrice[17];
    uint32_t repeatLengthPrice[28];

    uint32_t averageLiteral;
    uint32_t matchLength[256];
    uint32_t repeatLength[256];
    uint32_t repeatSymbol[4];
    uint32_t repeatLast;
    uint32_t shortMatch[MAX_SHORT_DISTANCE];
    uint32_t slotPrice[60];  // distance slot code plus its extra bits (without the low part)
};
