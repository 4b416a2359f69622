// Building decode tables: the limits and symbol order of the canonical code, then the quick
// lookup table derived from the limits so that both paths agree bit for bit.
#include "unpack/huffman.h"

#include <string.h>

void BuildHuffmanTable(const uint8_t* lengths, uint32_t count, HuffmanTable* table,
                       const uint16_t* symbolBits) {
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
    // code (its lowest bit cleared) reaches. So the codes of length L cover the entries from
    // limit[L-1] to limit[L], 2^(q-L) entries per symbol in canonical order. Longer codes are
    // marked 0 for the search.
    uint32_t q = count >= (uint32_t)MAX_TABLE_SYMBOLS ? QUICK_BITS_MAIN : QUICK_BITS_SMALL;
    table->quickBits = q;
    uint32_t p = 0;
    for (uint32_t L = 1; L <= q; L++) {
        uint32_t end = table->limit[L] >= 0xFFFF ? 1u << q : table->limit[L] >> (16 - q);
        uint32_t run = 1u << (q - L);
        for (uint32_t index = table->firstIndex[L]; p < end; index++) {
            uint32_t symbol = table->symbols[index < count ? index : 0];
            uint16_t e = (uint16_t)(symbol << 4 | L);
            if (symbolBits != nullptr)
                e = (uint16_t)(e | symbolBits[symbol]);
            uint32_t stop = p + run < end ? p + run : end;
            for (; p < stop; p++)
                table->quick[p] = e;
        }
    }
    for (; p < (1u << q); p++)
        table->quick[p] = 0;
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
