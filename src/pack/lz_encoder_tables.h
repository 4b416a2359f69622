// The code-length header at the start of an LZ block: the 404 lengths of the four tables, sent
// either as they are or as changes against the tables in force, run-length coded with a small
// Huffman code of its own. Planning gives the exact size, so the block writer can compare.
#pragma once
#include <stdint.h>

#include "pack/bit_writer.h"
#include "unpack/lz_decoder.h"

// No header is shorter: 2 flag bits and 20 for the shortest list of length-code lengths, then
// 24 for the cheapest items that cover 404 lengths (three runs of 11-138, a bit and 7 each).
const uint32_t TABLE_HEADER_FIXED_MIN_BITS = 2 + 20;
const uint32_t TABLE_HEADER_MIN_BITS = TABLE_HEADER_FIXED_MIN_BITS + 24;

struct TableHeaderPlan {
    bool delta;     // lengths as changes against the previous ones
    uint32_t bits;  // size from the flag bits on (the header starts on a byte boundary)
    int itemCount;
    uint8_t itemSymbol[TABLE_LENGTHS];  // 0-15 a length (or change), 16-19 runs
    uint8_t itemExtra[TABLE_LENGTHS];   // run length field of 16-19
    uint8_t codeLengths[LENGTH_CODE_SYMBOLS];
};

// The cheaper of the two forms for lengths, given the lengths in force (zeros when none).
void PlanTableHeader(const uint8_t* previous, const uint8_t* lengths, TableHeaderPlan* plan);
// Writes the header. Precondition: the writer is on a byte boundary.
void WriteTableHeader(const TableHeaderPlan& plan, BitWriter* out);
