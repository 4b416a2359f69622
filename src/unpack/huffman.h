// Canonical Huffman decode tables built from code-length lists. Codes of up to quickBits bits
// decode with one lookup; longer ones fall back to a search over the left-aligned limits,
// which gives the same symbol for every input, including incomplete and over-full length sets.
#pragma once
#include <stdint.h>

#include "unpack/bit_input.h"

const int32_t MAX_TABLE_SYMBOLS = 299;
const int32_t QUICK_BITS_MAIN = 12;   // tables of 299 symbols (literals and lengths)
const int32_t QUICK_BITS_SMALL = 7;   // the smaller alphabets

struct HuffmanTable {
    uint32_t symbolCount;
    // limit[L]: left-aligned 16-bit exclusive upper bound of codes of length L or less.
    uint32_t limit[16];
    // firstIndex[L]: index in symbols of the first symbol of code length L.
    uint32_t firstIndex[16];
    uint32_t symbols[MAX_TABLE_SYMBOLS];
    // quick[top quickBits of the code] = symbol << 4 | length, or 0 when the code is longer.
    uint32_t quickBits;
    uint16_t quick[1 << QUICK_BITS_MAIN];
};

// Builds the table from count code lengths (each taken modulo 16; 0 = unused symbol).
// symbolBits, when given, holds one value per symbol that is ORed into the symbol's quick
// entries (above symbol << 4 | length; the search's results do not carry it).
// Precondition: count <= MAX_TABLE_SYMBOLS.
void BuildHuffmanTable(const uint8_t* lengths, uint32_t count, HuffmanTable* table,
                       const uint16_t* symbolBits = nullptr);

// The search for codes the quick table does not resolve. bits: the next 16 input bits.
// Returns symbol << 4 | length.
uint32_t DecodeLongCode(const HuffmanTable& table, uint32_t bits);

// Decodes one symbol from the next 16 bits of input; returns symbol << 4 | code length
// (1..15). The caller consumes the length.
inline uint32_t LookupSymbol(const HuffmanTable& table, uint32_t bits) {
    uint32_t e = table.quick[bits >> (16 - table.quickBits)];
    if (e != 0)
        return e;
    return DecodeLongCode(table, bits);
}

inline uint32_t DecodeSymbol(BitReader& reader, const HuffmanTable& table) {
    uint32_t e = LookupSymbol(table, reader.PeekBits());
    reader.SkipBits((int32_t)(e & 15));
    return e >> 4;
}
