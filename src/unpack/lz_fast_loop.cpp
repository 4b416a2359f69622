// The hot loop of LZ blocks. Input bits come from a 64-bit register refilled without branches
// from the input buffer; the loop checks its bounds (input border, flush margin) only in its
// condition, and everything it changes lives in locals until it hands control back.
// It consumes exactly the bits the one-symbol-at-a-time reader would, so the reader position
// it leaves behind is the same.
#include <string.h>

#include "unpack/lz_constants.h"
#include "unpack/lz_decoder.h"
#include "unpack/lz_extra_bits.h"
#include "unpack/lz_match_copy.h"

static inline uint64_t LoadBigEndian64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap64(v);
#else
    uint64_t r = 0;
    for (int i = 0; i < 8; i++)
        r = r << 8 | p[i];
    return r;
#endif
}

#if defined(__GNUC__)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define UNLIKELY(x) (x)
#endif

// Decodes LZ symbols until a refill or flush check is due, the block ends or a filter record
// comes. Runs at least one symbol; the caller has done the checks for it.
//
// Bounds: one symbol consumes at most 64 bits, a refill loads 8 bytes at most 8 bytes past
// the bit position, and the loop stops once the position passes inputBorder (30 bytes before
// the data's end), so every load stays inside the buffer and its slack.
LzDecoder::RunResult LzDecoder::DecodeLzRun() {
    const uint8_t* const in = inputBuffer;
    uint8_t* const win = window;
    const uint16_t* const mainQuick = mainTable.quick;
    const uint16_t* const distanceQuick = distanceTable.quick;
    const uint16_t* const lowQuick = lowDistanceTable.quick;
    const uint16_t* const repeatQuick = repeatLengthTable.quick;
    const int64_t stopBit = ((int64_t)inputBorder + 1) * 8;
    const uint32_t wpos = writePos;
    uint32_t dpos = decodePos;
    uint32_t od0 = oldDistances[0], od1 = oldDistances[1], od2 = oldDistances[2],
             od3 = oldDistances[3];
    uint32_t lastDist = lastDistance;
    uint32_t lastLen = lastLength;
    uint32_t prevLow = (uint32_t)prevLowDistance;
    int32_t lowRepeats = lowDistanceRepeats;

    // The next bitsLeft input bits, most significant first; bits below them are either zero or
    // the correct following bits, so a refill may OR the same bits in again.
    uint64_t bitBuffer = 0;
    int32_t bitsLeft = 0;
    const uint8_t* next = in + inputPos;

#define REFILL()                                           \
    do {                                                   \
        bitBuffer |= LoadBigEndian64(next) >> bitsLeft;    \
        next += (63 - bitsLeft) >> 3;                      \
        bitsLeft |= 56;                                    \
    } while (0)
#define CONSUME(n)              \
    do {                        \
        bitBuffer <<= (n);      \
        bitsLeft -= (int32_t)(n); \
    } while (0)
#define TOP(n) ((uint32_t)(bitBuffer >> (64 - (n))))
// The top n bits for n from 0 to 32 (0 gives 0): extra bits without a branch on their count.
#define EXTRA(n) ((uint32_t)((bitBuffer >> 32) >> (32 - (n))))
// Quick tables are indexed by the top QUICK_BITS_MAIN or QUICK_BITS_SMALL bits; a table that
// was cleared (all zeros) sends every code to the search, which then finds its true length.
#define DECODE(quick, quickBits, table, out)                       \
    do {                                                           \
        uint32_t e_ = (quick)[bitBuffer >> (64 - (quickBits))];    \
        if (UNLIKELY(e_ == 0))                                     \
            e_ = DecodeLongCode(table, TOP(16));                   \
        CONSUME(e_ & 15);                                          \
        out = e_ >> 4;                                             \
    } while (0)
// The same for tables whose quick entries also carry the extra-bit count of their symbol
// (lz_tables.cpp): out is the whole entry, the code consumed; the search's result gets the
// count here.
#define DECODE_WITH_EXTRA(quick, quickBits, table, extraOf, out)   \
    do {                                                           \
        uint32_t e_ = (quick)[bitBuffer >> (64 - (quickBits))];    \
        if (UNLIKELY(e_ == 0)) {                                   \
            e_ = DecodeLongCode(table, TOP(16));                   \
            e_ |= (extraOf)[e_ >> 4];                              \
        }                                                          \
        CONSUME(e_ & 15);                                          \
        out = e_;                                                  \
    } while (0)

    // Up to three literals share one refill (56 bits or more, literal codes have at most 15).
    // The second and third skip the per-symbol checks; that is sound while the position is
    // 30 bits or more before the stop and the window has two more bytes to spare than a
    // flush needs, which the check after each round confirms before allowing it again.
    const int64_t stopBitForRuns = stopBit - 30;
    REFILL();
    CONSUME(inputBit);
    bool literalRuns = (int64_t)(next - in) * 8 - bitsLeft < stopBitForRuns &&
                       !FlushNear(wpos, dpos);
    RunResult result = RUN_CONTINUE;
    for (;;) {
        REFILL();
        // A main entry below 256 << 4 is a literal, whatever extra-bit count the others carry.
        uint32_t e, sym;
        DECODE_WITH_EXTRA(mainQuick, QUICK_BITS_MAIN, mainTable, EXTRA_BIT_ENTRIES.main, e);
        if (e < 256u << 4) {
            win[dpos] = (uint8_t)(e >> 4);
            dpos = (dpos + 1) & WINDOW_MASK;
            if (!literalRuns)
                goto checks;
            DECODE_WITH_EXTRA(mainQuick, QUICK_BITS_MAIN, mainTable, EXTRA_BIT_ENTRIES.main, e);
            if (e < 256u << 4) {
                win[dpos] = (uint8_t)(e >> 4);
                dpos = (dpos + 1) & WINDOW_MASK;
                DECODE_WITH_EXTRA(mainQuick, QUICK_BITS_MAIN, mainTable, EXTRA_BIT_ENTRIES.main, e);
                if (e < 256u << 4) {
                    win[dpos] = (uint8_t)(e >> 4);
                    dpos = (dpos + 1) & WINDOW_MASK;
                    goto checks;
                }
            }
            REFILL();  // the symbol below may have come after two literals
        }
        sym = (e >> 4) & SYMBOL_FIELD;
        if (sym >= 271) {
            uint32_t slot = sym - 271;
            uint32_t bits = e >> EXTRA_SHIFT_LENGTH;
            uint32_t length = LENGTH_BASE[slot] + 3u + EXTRA(bits);
            CONSUME(bits);
            // Length bits, the distance code and its high bits take at most 34 of the 41 or
            // more bits left; the low code gets a refill of its own.
            uint32_t de;
            DECODE_WITH_EXTRA(distanceQuick, QUICK_BITS_SMALL, distanceTable,
                              EXTRA_BIT_ENTRIES.distance, de);
            uint32_t ds = (de >> 4) & DISTANCE_SYMBOL_FIELD;
            uint32_t distance = DISTANCE_SLOT_TABLE.base[ds] + 1;
            bits = de >> EXTRA_SHIFT_DISTANCE;
            if (ds <= 9) {
                distance += EXTRA(bits);
                CONSUME(bits);
            } else {
                // Slots above 9 carry 4 or more bits, the lowest 4 from the low code.
                distance += EXTRA(bits - 4) << 4;
                CONSUME(bits - 4);
                if (lowRepeats > 0) {
                    lowRepeats--;
                    distance += prevLow;
                } else {
                    uint32_t low;
                    REFILL();
                    DECODE(lowQuick, QUICK_BITS_SMALL, lowDistanceTable, low);
                    if (UNLIKELY(low == 16)) {
                        lowRepeats = 15;
                        distance += prevLow;
                    } else {
                        distance += low;
                        prevLow = low;
                    }
                }
            }
            length += (uint32_t)(distance >= 0x2000) + (uint32_t)(distance >= 0x40000);
            od3 = od2;
            od2 = od1;
            od1 = od0;
            od0 = distance;
            lastDist = distance;
            lastLen = length;
            dpos = CopyMatchQuick(win, dpos, length, distance);
        } else if (sym >= 263) {
            uint32_t k = sym - 263;
            uint32_t bits = SHORT_DISTANCE_BITS[k];
            uint32_t distance = SHORT_DISTANCE_BASE[k] + 1u + TOP(bits);
            CONSUME(bits);
            od3 = od2;
            od2 = od1;
            od1 = od0;
            od0 = distance;
            lastDist = distance;
            lastLen = 2;
            dpos = CopyMatchQuick(win, dpos, 2, distance);
        } else if (sym >= 259) {
            // Repeats distance k of the last four and moves it to the front; selects rather
            // than branches, since which one comes is hard to predict.
            uint32_t k = sym - 259;
            uint32_t distance = k == 0 ? od0 : k == 1 ? od1 : k == 2 ? od2 : od3;
            od3 = k >= 3 ? od2 : od3;
            od2 = k >= 2 ? od1 : od2;
            od1 = k >= 1 ? od0 : od1;
            od0 = distance;
            uint32_t re;
            DECODE_WITH_EXTRA(repeatQuick, QUICK_BITS_SMALL, repeatLengthTable,
                              EXTRA_BIT_ENTRIES.repeatLength, re);
            uint32_t slot = (re >> 4) & SYMBOL_FIELD;
            uint32_t bits = re >> EXTRA_SHIFT_LENGTH;
            uint32_t length = LENGTH_BASE[slot] + 2u + EXTRA(bits);
            CONSUME(bits);
            lastDist = distance;
            lastLen = length;
            dpos = CopyMatchQuick(win, dpos, length, distance);
        } else if (sym == 258) {
            if (lastLen != 0)
                dpos = CopyMatchQuick(win, dpos, lastLen, lastDist);
        } else {
            // 256 ends the block, 257 brings a filter record: both are read through the
            // members, so the state goes back there first.
            result = sym == 256 ? RUN_STOP_FOR_BLOCK_END : RUN_STOP_FOR_FILTER;
            break;
        }
        dpos &= WINDOW_MASK;
    checks:
        int64_t bitPos = (int64_t)(next - in) * 8 - bitsLeft;
        if (UNLIKELY(bitPos >= stopBitForRuns || FlushNear(wpos, dpos))) {
            if (bitPos >= stopBit || FlushDue(wpos, dpos))
                break;
            literalRuns = false;
        }
    }
#undef REFILL
#undef CONSUME
#undef TOP
#undef EXTRA
#undef DECODE
#undef DECODE_WITH_EXTRA

    int64_t bitPos = (int64_t)(next - in) * 8 - bitsLeft;
    inputPos = (int32_t)(bitPos >> 3);
    inputBit = (int32_t)(bitPos & 7);
    decodePos = dpos;
    oldDistances[0] = od0;
    oldDistances[1] = od1;
    oldDistances[2] = od2;
    oldDistances[3] = od3;
    lastDistance = lastDist;
    lastLength = lastLen;
    prevLowDistance = (int32_t)prevLow;
    lowDistanceRepeats = lowRepeats;

    if (result == RUN_STOP_FOR_BLOCK_END)
        return ReadBlockEnd() ? RUN_CONTINUE : RUN_STOP;
    if (result == RUN_STOP_FOR_FILTER)
        return ReadFilterRecordLz() ? RUN_CONTINUE : RUN_STOP;
    return RUN_CONTINUE;
}
