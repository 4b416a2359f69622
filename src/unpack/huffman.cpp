// Building decode tables: the limits and symbol order of the canonical code, then the quick
// lookup table derived from the limits so that both paths agree bit for bit.
#include "unpack/huffman.h"

#include <string.h>

void BuildHuffmanTable(const uint8_t* lengths, uint32_t count, HuffmanTable* table) {
    uint32_t lengthCount[16];
    uint32_t nextIndex[16];
    memset(lengthCount, 0, sizeof(lengthCount));
    memset(table->symbols, 0, sizeof(table->symbols));
    for (uint32_t i = 0; i < count; i++)
        lengthCount[lengths[i] & 15]++;
    lengthCount[0] = 0;

    table->limit[0] = 0;
    table->firstIndex[0] = 0;
    nextIndex[0] = 0;
    uint32_t n = 0;
    for (int L = 1; L < 16; L++) {
        n = 2 * (n + lengthCount[L]);
        uint32_t m = n << (15 - L);
        table->limit[L] = m > 0xFFFF ? 0xFFFF : m;
        table->firstIndex[L] = table->firstIndex[L - 1] + lengthCount[L - 1];
        nextIndex[L] = table->firstIndex[L];
    }
    for (uint32_t i = 0; i < count; i++) {
        uint32_t L = lengths[i] & 15;
        if (L != 0)
            table->symbols[nextIndex[L]++] = i;
    }
    table->symbolCount = count;

    // Every code sharing the same top q bits finds the same length L <= q and the same index,
    // because each limit up to q is a multiple of 2^(16-q) or the 0xFFFF clamp, which no
    // code (its lowest bit cleared) reaches. Longer codes are marked 0 for the search.
    uint32_t q = count >= (uint32_t)MAX_TABLE_SYMBOLS ? QUICK_BITS_MAIN : QUICK_BITS_SMALL;
    table->quickBits = q;
    uint32_t L = 1;
    for (uint32_t p = 0; p < (1u << q); p++) {
        uint32_t code = p << (16 - q);
        while (L <= q && code >= table->limit[L])
            L++;
        if (L > q) {
            for (; p < (1u << q); p++)
                table->quick[p] = 0;
            break;
        }
        uint32_t index = table->firstIndex[L] + ((code - table->limit[L - 1]) >> (16 - L));
        if (index >= count)
            index = 0;
        table->quick[p] = (uint16_t)(table->symbols[index] << 4 | L);
    }
}

uint32_t DecodeLongCode(const HuffmanTable& table, uint32_t bits) {
    uint32_t code = bits & 0xFFFE;
    uint32_t L = table.quickBits + 1;
    while (L < 15 && code >= table.limit[L])
        L++;
    uint32_t index = table.firstIndex[L] + ((code - table.limit[L - 1]) >> (16 - L));
    if (index >= table.symbolCount)
        index = 0;
    return table.symbols[index] << 4 | L;
}
