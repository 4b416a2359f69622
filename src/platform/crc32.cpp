// Table-driven CRC-32: single bytes up to an 8-byte boundary, then 8 bytes per step
// (slice-by-8), then the tail. On x86 processors with carry-less multiplication, long runs are
// folded 64 bytes at a time instead. Results equal the plain byte-at-a-time algorithm.
#include "platform/crc32.h"

#include <string.h>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ZEP_CRC_FOLDING 1
#include <cpuid.h>
#include <emmintrin.h>
#include <smmintrin.h>
#include <wmmintrin.h>
#endif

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

#ifdef ZEP_CRC_FOLDING

// Below this many bytes the fold's set-up and reduction cost more than slice-by-8 saves.
static const size_t FOLD_MIN = 256;

// 0: not checked yet, 1: usable, 2: not usable.
static int foldingState = 0;

static bool FoldingAvailable() {
    if (foldingState == 0) {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        const unsigned CPUID_PCLMUL = 1u << 1;   // ecx
        const unsigned CPUID_SSE41 = 1u << 19;   // ecx
        const unsigned CPUID_SSE2 = 1u << 26;    // edx
        bool usable = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & CPUID_PCLMUL) != 0 &&
                      (ecx & CPUID_SSE41) != 0 && (edx & CPUID_SSE2) != 0;
        foldingState = usable ? 1 : 2;
    }
    return foldingState == 1;
}

// 32-bit Windows only promises a 4-byte aligned stack: realign so spills of XMM values are safe.
#if defined(__i386__)
#define CRC_FOLD_FUNCTION __attribute__((target("pclmul,sse4.1"), force_align_arg_pointer))
#else
#define CRC_FOLD_FUNCTION __attribute__((target("pclmul,sse4.1")))
#endif

// Folds size bytes (a multiple of 16, at least 64) into the register with carry-less
// multiplication: four 128-bit lanes advance 512 bits per step, are folded into one, and the
// remainder is reduced to 32 bits (Barrett). The constants are powers of x modulo the
// polynomial, bit-reflected: x^(4*128+32), x^(4*128-32), x^(128+32), x^(128-32), x^64, and the
// polynomial with its Barrett quotient.
CRC_FOLD_FUNCTION
static uint32_t FoldCrc32(uint32_t crc, const uint8_t* p, size_t size) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124LL);
    const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128((int)crc));
    p += 64;
    size -= 64;

    while (size >= 64) {
        __m128i y1 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
        __m128i y2 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
        __m128i y3 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
        __m128i y4 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, y1), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, y2), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, y3), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, y4), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
        p += 64;
        size -= 64;
    }

    // Four lanes into one, then the remaining 16-byte blocks.
    const __m128i lanes[3] = {x2, x3, x4};
    for (int i = 0; i < 3; i++) {
        __m128i y = _mm_clmulepi64_si128(x1, k3k4, 0x00);
        x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x11), y), lanes[i]);
    }
    while (size >= 16) {
        __m128i y = _mm_clmulepi64_si128(x1, k3k4, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k3k4, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, y), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += 16;
        size -= 16;
    }

    // 128 bits to 64, then to 32 by Barrett reduction.
    __m128i y = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), y);
    y = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00);
    x1 = _mm_xor_si128(x1, y);
    y = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    y = _mm_clmulepi64_si128(_mm_and_si128(y, low32), poly, 0x00);
    x1 = _mm_xor_si128(x1, y);
    return (uint32_t)_mm_extract_epi32(x1, 1);
}

#endif  // ZEP_CRC_FOLDING

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
    if (crcTables[0][1] == 0)
        BuildCrc32Table();
    const uint8_t* p = (const uint8_t*)data;
#ifdef ZEP_CRC_FOLDING
    if (size >= FOLD_MIN && FoldingAvailable()) {
        size_t whole = size & ~(size_t)15;
        crc = FoldCrc32(crc, p, whole);
        p += whole;
        size -= whole;
    }
#endif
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
