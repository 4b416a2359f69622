// Table-driven CRC-32: single bytes up to an 8-byte boundary, then 8 bytes per step
// (slice-by-8), then the tail. Results equal the plain byte-at-a-time algorithm.
#include "platform/crc32.h"

#include <string.h>

static uint32_t crcTables[8][256];

void BuildCrc32Table() {
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crcTables[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; i++)
        for (int t = 1; t < 8; t++)
            crcTables[t][i] = (crcTables[t - 1][i] >> 8) ^ crcTables[0][crcTables[t - 1][i] & 0xFF];
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
    if (crcTables[0][1] == 0)
        BuildCrc32Table();
    const uint8_t* p = (const uint8_t*)data;
    while (size > 0 && ((uintptr_t)p & 7) != 0) {
        crc = crcTables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
        size--;
    }
    while (size >= 8) {
        uint32_t lo = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
        uint32_t hi = (uint32_t)p[4] | (uint32_t)p[5] << 8 | (uint32_t)p[6] << 16 | (uint32_t)p[7] << 24;
        lo ^= crc;
        crc = crcTables[7][lo & 0xFF] ^ crcTables[6][(lo >> 8) & 0xFF] ^ crcTables[5][(lo >> 16) & 0xFF] ^
              crcTables[4][lo >> 24] ^ crcTables[3][hi & 0xFF] ^ crcTables[2][(hi >> 8) & 0xFF] ^
              crcTables[1][(hi >> 16) & 0xFF] ^ crcTables[0][hi >> 24];
        p += 8;
        size -= 8;
    }
    while (size > 0) {
        crc = crcTables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
        size--;
    }
    return crc;
}
