// The decoder's life cycle and its main loop. The loop does the input-refill and window-flush
// checks once per symbol; the LZ symbols themselves are decoded by DecodeLzRun, which keeps
// the reader and window positions in locals and leaves as soon as one of those checks is due.
#include "unpack/lz_decoder.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "sfx/error_reporter.h"
#include "unpack/lz_constants.h"
#include "unpack/lz_match_copy.h"
#include "unpack/ppm_model.h"

// ============================================================== life cycle

LzDecoder::LzDecoder(UnpackIo* stream) : stream(stream) {
    memset(previousLengths, 0, sizeof(previousLengths));
    memset(&mainTable, 0, sizeof(mainTable));
    memset(&distanceTable, 0, sizeof(distanceTable));
    memset(&lowDistanceTable, 0, sizeof(lowDistanceTable));
    memset(&repeatLengthTable, 0, sizeof(repeatLengthTable));
    memset(&lengthCodeTable, 0, sizeof(lengthCodeTable));
    ppm = new (std::nothrow) PpmModel();
    if (ppm == nullptr)
        ReportOutOfMemory();
}

LzDecoder::~LzDecoder() {
    if (!externalWindow)
        free(window);
    delete ppm;
}

void LzDecoder::AttachWindow(uint8_t* buffer) {
    if (!externalWindow)
        free(window);
    window = nullptr;
    if (buffer == nullptr) {
        window = (uint8_t*)malloc(WINDOW_SIZE);
        if (window == nullptr)
            ReportOutOfMemory();
        externalWindow = false;
    } else {
        window = buffer;
        externalWindow = true;
    }
    StartEntry(false);
}

void LzDecoder::Unpack(int32_t version, bool solid) {
    if (version != 29 && version != 36)
        return;
    if (window == nullptr)
        AttachWindow(nullptr);
    DecodeEntry(solid);
}

void LzDecoder::StartEntry(bool solid) {
    if (!solid) {
        tablesRead = false;
        memset(oldDistances, 0, sizeof(oldDistances));
        lastDistance = lastLength = 0;
        memset(previousLengths, 0, sizeof(previousLengths));
        memset(&mainTable, 0, sizeof(mainTable));
        memset(&distanceTable, 0, sizeof(distanceTable));
        memset(&lowDistanceTable, 0, sizeof(lowDistanceTable));
        memset(&repeatLengthTable, 0, sizeof(repeatLengthTable));
        memset(&lengthCodeTable, 0, sizeof(lengthCodeTable));
        decodePos = writePos = 0;
        ppmEscape = 2;
        blockType = BLOCK_LZ;
        ClearFilters();
    }
    inputPos = inputBit = 0;
    outputWritten = 0;
    inputEnd = inputBorder = 0;
}

// ============================================================== main loop

// True when fewer than FLUSH_MARGIN bytes separate decodePos from writePos ahead of it (and
// some bytes are unwritten at all).
static inline bool FlushDue(uint32_t writePos, uint32_t decodePos) {
    return ((writePos - decodePos - 1) & WINDOW_MASK) < FLUSH_MARGIN - 1;
}

void LzDecoder::DecodeEntry(bool solid) {
    StartEntry(solid);
    if (!RefillInput())
        return;
    if ((!solid || !tablesRead) && !ReadCodeTables())
        return;
    for (;;) {
        decodePos &= WINDOW_MASK;
        if (inputPos > inputBorder && !RefillInput())
            break;
        if (FlushDue(writePos, decodePos)) {
            FlushWindow();
            if (outputWritten > outputLimit)
                return;
        }
        RunResult result = blockType == BLOCK_PPM ? DecodePpmStep() : DecodeLzRun();
        if (result == RUN_STOP)
            break;
    }
    FlushWindow();
}

void LzDecoder::CopyMatch(uint32_t length, uint32_t distance) {
    decodePos = CopyWindowMatch(window, decodePos & WINDOW_MASK, length, distance) & WINDOW_MASK;
}

static inline uint32_t LoadBigEndian32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap32(v);
#else
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
#endif
}

// Decodes LZ symbols until a refill or flush check is due, the block ends or a filter record
// comes. Runs at least one symbol; the caller has done the checks for it.
LzDecoder::RunResult LzDecoder::DecodeLzRun() {
    const uint8_t* in = inputBuffer;
    uint8_t* win = window;
    int32_t pos = inputPos;
    int32_t bit = inputBit;
    uint32_t dpos = decodePos;
    const int32_t border = inputBorder;
    const uint32_t wpos = writePos;

// The next 16 input bits; reads at most 4 bytes from pos, which stays within the buffer slack.
#define PEEK() ((LoadBigEndian32(in + pos) << bit) >> 16)
#define SKIP(n)             \
    do {                    \
        bit += (int32_t)(n); \
        pos += bit >> 3;    \
        bit &= 7;           \
    } while (0)

    for (;;) {
        uint32_t entry = LookupSymbol(mainTable, PEEK());
        SKIP(entry & 15);
        uint32_t sym = entry >> 4;
        if (sym < 256) {
            win[dpos++] = (uint8_t)sym;
        } else if (sym >= 271) {
            uint32_t slot = sym - 271;
            uint32_t length = LENGTH_BASE[slot] + 3u;
            uint32_t bits = LENGTH_BITS[slot];
            if (bits > 0) {
                length += PEEK() >> (16 - bits);
                SKIP(bits);
            }
            entry = LookupSymbol(distanceTable, PEEK());
            SKIP(entry & 15);
            uint32_t ds = entry >> 4;
            uint32_t distance = DISTANCE_SLOT_TABLE.base[ds] + 1;
            bits = DISTANCE_SLOT_TABLE.bits[ds];
            if (bits > 0) {
                if (ds <= 9) {
                    distance += PEEK() >> (16 - bits);
                    SKIP(bits);
                } else {
                    if (bits > 4) {
                        distance += (PEEK() >> (20 - bits)) << 4;
                        SKIP(bits - 4);
                    }
                    if (lowDistanceRepeats > 0) {
                        lowDistanceRepeats--;
                        distance += (uint32_t)prevLowDistance;
                    } else {
                        entry = LookupSymbol(lowDistanceTable, PEEK());
                        SKIP(entry & 15);
                        uint32_t low = entry >> 4;
                        if (low == 16) {
                            lowDistanceRepeats = 15;
                            distance += (uint32_t)prevLowDistance;
                        } else {
                            distance += low;
                            prevLowDistance = (int32_t)low;
                        }
                    }
                }
            }
            if (distance >= 0x2000) {
                length++;
                if (distance >= 0x40000)
                    length++;
            }
            oldDistances[3] = oldDistances[2];
            oldDistances[2] = oldDistances[1];
            oldDistances[1] = oldDistances[0];
            oldDistances[0] = distance;
            lastDistance = distance;
            lastLength = length;
            dpos = CopyWindowMatch(win, dpos, length, distance);
        } else if (sym >= 263) {
            uint32_t k = sym - 263;
            uint32_t bits = SHORT_DISTANCE_BITS[k];
            uint32_t distance = SHORT_DISTANCE_BASE[k] + 1u + (PEEK() >> (16 - bits));
            SKIP(bits);
            oldDistances[3] = oldDistances[2];
            oldDistances[2] = oldDistances[1];
            oldDistances[1] = oldDistances[0];
            oldDistances[0] = distance;
            lastDistance = distance;
            lastLength = 2;
            dpos = CopyWindowMatch(win, dpos, 2, distance);
        } else if (sym >= 259) {
            uint32_t k = sym - 259;
            uint32_t distance = oldDistances[k];
            for (; k > 0; k--)
                oldDistances[k] = oldDistances[k - 1];
            oldDistances[0] = distance;
            entry = LookupSymbol(repeatLengthTable, PEEK());
            SKIP(entry & 15);
            uint32_t slot = entry >> 4;
            uint32_t length = LENGTH_BASE[slot] + 2u;
            uint32_t bits = LENGTH_BITS[slot];
            if (bits > 0) {
                length += PEEK() >> (16 - bits);
                SKIP(bits);
            }
            lastDistance = distance;
            lastLength = length;
            dpos = CopyWindowMatch(win, dpos, length, distance);
        } else if (sym == 258) {
            if (lastLength != 0)
                dpos = CopyWindowMatch(win, dpos, lastLength, lastDistance);
        } else {
            // 256 ends the block, 257 brings a filter record: both read through the members.
            inputPos = pos;
            inputBit = bit;
            decodePos = dpos;
            bool more = sym == 256 ? ReadBlockEnd() : ReadFilterRecordLz();
            return more ? RUN_CONTINUE : RUN_STOP;
        }
        dpos &= WINDOW_MASK;
        if (pos > border || FlushDue(wpos, dpos))
            break;
    }
#undef PEEK
#undef SKIP
    inputPos = pos;
    inputBit = bit;
    decodePos = dpos;
    return RUN_CONTINUE;
}
