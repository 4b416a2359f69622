// The decoder's input side: refilling the input buffer from the stream, whole bytes for PPM
// blocks, block headers with their code-length tables, and the end-of-block code.
#include <string.h>

#include "unpack/lz_decoder.h"
#include "unpack/lz_extra_bits.h"
#include "unpack/ppm_model.h"

// ============================================================== input buffer

bool LzDecoder::RefillInput() {
    int32_t kept = inputEnd - inputPos;
    if (kept < 0)
        return false;
    if (inputPos > INPUT_BUFFER_SIZE / 2) {
        if (kept > 0)
            memmove(inputBuffer, inputBuffer + inputPos, (size_t)kept);
        inputPos = 0;
        inputEnd = kept;
    }
    // Whole 16-byte units, so that a decrypting stream never has to keep a partial block.
    int32_t wanted = (INPUT_BUFFER_SIZE - inputEnd) & ~15;
    int32_t got = stream->ReadPacked(inputBuffer + inputEnd, wanted);
    if (got > wanted)
        got = wanted;  // a stream that claims more than it was asked for is not believed
    if (got > 0)
        inputEnd += got;
    inputBorder = inputEnd - 30;
    return got >= 0;
}

uint8_t LzDecoder::NextByte() {
    if (inputPos > 0x7FE2)
        RefillInput();  // a failure shows up later, when the main loop's refill fails
    // A reader that keeps going past exhausted input would leave the buffer: it gets 0s.
    if (inputPos < 0 || inputPos >= INPUT_BUFFER_SIZE + INPUT_BUFFER_SLACK - 4) {
        inputPos++;
        return 0;
    }
    return inputBuffer[inputPos++];
}

// ============================================================== block headers

bool LzDecoder::ReadCodeTables() {
    if (inputPos > inputEnd - 25 && !RefillInput())
        return false;
    SkipBits((8 - inputBit) & 7);
    uint32_t flags = PeekBits();
    if (flags & 0x8000) {
        blockType = BLOCK_PPM;
        // The flag bits belong to the PPM header's first byte: nothing is skipped here.
        return ppm->StartPpmBlock(this, &ppmEscape);
    }
    blockType = BLOCK_LZ;
    prevLowDistance = 0;
    lowDistanceRepeats = 0;
    if (!(flags & 0x4000))
        memset(previousLengths, 0, sizeof(previousLengths));
    SkipBits(2);

    uint8_t bitLength[LENGTH_CODE_SYMBOLS];
    for (int32_t i = 0; i < LENGTH_CODE_SYMBOLS; i++) {
        uint32_t v = GetBits(4);
        if (v != 15) {
            bitLength[i] = (uint8_t)v;
            continue;
        }
        uint32_t zeros = GetBits(4);
        if (zeros == 0) {
            bitLength[i] = 15;
            continue;
        }
        // A run of zeros; i ends on its last entry.
        for (uint32_t k = 0; k < zeros + 2 && i < LENGTH_CODE_SYMBOLS; k++)
            bitLength[i++] = 0;
        i--;
    }
    BuildHuffmanTable(bitLength, LENGTH_CODE_SYMBOLS, &lengthCodeTable);

    uint8_t newLengths[TABLE_LENGTHS];
    for (int32_t i = 0; i < TABLE_LENGTHS;) {
        if (inputPos > inputEnd - 5 && !RefillInput())
            return false;
        uint32_t c = DecodeSymbol(*this, lengthCodeTable);
        if (c < 16) {
            newLengths[i] = (uint8_t)((c + previousLengths[i]) & 15);
            i++;
            continue;
        }
        uint32_t run = (c == 16 || c == 18) ? GetBits(3) + 3 : GetBits(7) + 11;
        if (c < 18) {
            // Nothing precedes the first length: such a list is damaged.
            if (i == 0)
                return false;
            for (; run > 0 && i < TABLE_LENGTHS; run--, i++)
                newLengths[i] = newLengths[i - 1];
        } else {
            for (; run > 0 && i < TABLE_LENGTHS; run--, i++)
                newLengths[i] = 0;
        }
    }
    tablesRead = true;
    if (inputPos > inputEnd)
        return false;
    const uint8_t* lengths = newLengths;
    BuildHuffmanTable(lengths, MAIN_SYMBOLS, &mainTable, EXTRA_BIT_ENTRIES.main);
    lengths += MAIN_SYMBOLS;
    BuildHuffmanTable(lengths, DISTANCE_SYMBOLS, &distanceTable, EXTRA_BIT_ENTRIES.distance);
    lengths += DISTANCE_SYMBOLS;
    BuildHuffmanTable(lengths, LOW_DISTANCE_SYMBOLS, &lowDistanceTable);
    lengths += LOW_DISTANCE_SYMBOLS;
    BuildHuffmanTable(lengths, REPEAT_LENGTH_SYMBOLS, &repeatLengthTable,
                      EXTRA_BIT_ENTRIES.repeatLength);
    memcpy(previousLengths, newLengths, sizeof(previousLengths));
    return true;
}

// Bits 1x: new tables follow at once. 00: the entry ends; the next solid entry keeps the
// tables. 01: the entry ends; the next solid entry starts with new tables.
bool LzDecoder::ReadBlockEnd() {
    uint32_t bits = PeekBits();
    bool newTables;
    bool endOfEntry;
    if (bits & 0x8000) {
        newTables = true;
        endOfEntry = false;
        SkipBits(1);
    } else {
        endOfEntry = true;
        newTables = (bits & 0x4000) != 0;
        SkipBits(2);
    }
    tablesRead = !newTables;
    if (endOfEntry)
        return false;
    return ReadCodeTables();
}
