// The decoder's life cycle and its main loop. The loop does the input-refill and window-flush
// checks once per symbol; runs of LZ symbols are decoded by DecodeLzRun (lz_fast_loop.cpp),
// which leaves as soon as one of those checks is due.
#include "unpack/lz_decoder.h"

#include <string.h>

#include <new>

#include "platform/fault.h"
#include "platform/large_block.h"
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
        FaultOutOfMemory();
}

LzDecoder::~LzDecoder() {
    if (!externalWindow)
        FreeLargeBlock(window, WINDOW_SIZE);
    delete ppm;
}

// The window is a large block: where the system backs it with large pages, its first touches
// cost two page faults instead of a thousand, a measurable part of decoding a few megabytes.
void LzDecoder::AttachWindow(uint8_t* buffer) {
    if (!externalWindow)
        FreeLargeBlock(window, WINDOW_SIZE);
    window = nullptr;
    if (buffer == nullptr) {
        window = (uint8_t*)AllocateLargeBlock(WINDOW_SIZE);
        if (window == nullptr)
            FaultOutOfMemory();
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
