// The LZ encoder's view of the decoder's match history (the four old distances and the last
// length) and the coded symbols a parse produces. Parsers and the block writer share these so
// that every match is classified exactly as the decoder will replay it.
#pragma once
#include <stdint.h>

#include "pack/lz_cost.h"

// One main-table symbol with what follows it. symbol < 256: a literal. 258: the last match
// again. 259-262: a repeated old distance, lengthOffset = length - 2. 263-270: length 2 at
// distance. 271-298: a new match, lengthOffset = coded length - 3, at distance.
struct LzToken {
    uint16_t symbol;
    uint16_t lengthOffset;
    uint32_t distance;
};

class LzCodingState {
public:
    void Reset() {
        oldDistances[0] = oldDistances[1] = oldDistances[2] = oldDistances[3] = 0;
        lastLength = 0;
    }
    // Index of distance among the old distances, or -1.
    int FindOld(uint32_t distance) const {
        for (int k = 0; k < 4; k++)
            if (oldDistances[k] == distance)
                return k;
        return -1;
    }
    // Whether a copy of length bytes from distance back has a symbol in this state.
    bool CanCode(uint32_t length, uint32_t distance) const {
        int k = FindOld(distance);
        if (k == 0 && length == lastLength)
            return true;
        if (k >= 0 && length >= 2 && length <= MAX_REPEAT_MATCH)
            return true;
        if (length == 2)
            return distance <= MAX_SHORT_DISTANCE;
        return length >= MinMatchLength(distance) && length <= MaxMatchLength(distance);
    }
    // Price of that copy. Precondition: CanCode.
    uint32_t Price(const LzCostModel& model, uint32_t length, uint32_t distance) const {
        int k = FindOld(distance);
        if (k == 0 && length == lastLength)
            return model.RepeatLast();
        if (k >= 0 && length <= MAX_REPEAT_MATCH)
            return model.Repeat((uint32_t)k, length);
        if (length == 2)
            return model.Short(distance);
        return model.Match(length, distance);
    }
    // The symbol for that copy, and the history as the decoder keeps it. Precondition: CanCode.
    LzToken Code(uint32_t length, uint32_t distance) {
        LzToken t;
        t.distance = distance;
        t.lengthOffset = 0;
        int k = FindOld(distance);
        if (k == 0 && length == lastLength) {
            t.symbol = (uint16_t)SYMBOL_REPEAT_LAST;
            return t;
        }
        if (k >= 0 && length <= MAX_REPEAT_MATCH) {
            for (int i = k; i > 0; i--)
                oldDistances[i] = oldDistances[i - 1];
            oldDistances[0] = distance;
            lastLength = length;
            t.symbol = (uint16_t)(SYMBOL_REPEAT_OLD + (uint32_t)k);
            t.lengthOffset = (uint16_t)(length - 2);
            return t;
        }
        Push(distance);
        lastLength = length;
        if (length == 2) {
            t.symbol = (uint16_t)(SYMBOL_SHORT_MATCH + ShortDistanceSlot(distance));
            return t;
        }
        uint32_t offset = length - 3 - LengthBonus(distance);
        t.symbol = (uint16_t)(SYMBOL_MATCH + LengthSlot(offset));
        t.lengthOffset = (uint16_t)offset;
        return t;
    }

    uint32_t oldDistances[4];
    uint32_t lastLength;

private:
    void Push(uint32_t distance) {
        oldDistances[3] = oldDistances[2];
        oldDistances[2] = oldDistances[1];
        oldDistances[1] = oldDistances[0];
        oldDistances[0] = distance;
    }
};

inline LzToken LiteralToken(uint8_t value) {
    LzToken t;
    t.symbol = value;
    t.lengthOffset = 0;
    t.distance = 0;
    return t;
}
