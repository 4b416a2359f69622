// SHA-1 block compression with the processor's SHA instructions. Compiled with a per-function
// target so the same binary still runs elsewhere; Sha1Init selects it only after CPUID says so.
#include "crypt/sha1_internal.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ZEP_SHA1_HARDWARE 1
#include <cpuid.h>
#include <immintrin.h>
#endif

#ifdef ZEP_SHA1_HARDWARE

#define SHA1_HW_TARGET target("sha,sse4.1,ssse3,sse2")
// 32-bit Windows only promises a 4-byte aligned stack: realign on entry so spills are safe.
#if defined(__i386__)
#define SHA1_HW_FUNCTION __attribute__((SHA1_HW_TARGET, force_align_arg_pointer))
#else
#define SHA1_HW_FUNCTION __attribute__((SHA1_HW_TARGET))
#endif
#define SHA1_HW_INLINE inline __attribute__((SHA1_HW_TARGET, always_inline))

bool DetectSha1Hardware() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    const unsigned CPUID_SSE2 = 1u << 26;    // leaf 1, edx
    const unsigned CPUID_SSSE3 = 1u << 9;    // leaf 1, ecx
    const unsigned CPUID_SSE41 = 1u << 19;   // leaf 1, ecx
    const unsigned CPUID_SHA = 1u << 29;     // leaf 7, ebx
    if ((edx & CPUID_SSE2) == 0 || (ecx & CPUID_SSSE3) == 0 || (ecx & CPUID_SSE41) == 0)
        return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    return (ebx & CPUID_SHA) != 0;
}

namespace {

// Four rounds. The message registers hold four words each, W[4g] in the top lane; the
// schedule runs three groups ahead in them, so register g mod 4 holds W[4g..4g+3] when group
// g needs it and, after the last group, the four registers hold W[64..79] in order.
template <int G>
SHA1_HW_INLINE void Group(__m128i& abcd, __m128i& e0, __m128i& e1, __m128i (&m)[4]) {
    __m128i& current = (G % 2 == 0) ? e0 : e1;
    __m128i& next = (G % 2 == 0) ? e1 : e0;
    if constexpr (G == 0)
        current = _mm_add_epi32(current, m[0]);
    else
        current = _mm_sha1nexte_epu32(current, m[G % 4]);
    next = abcd;
    if constexpr (G >= 3 && G <= 18)
        m[(G + 1) % 4] = _mm_sha1msg2_epu32(m[(G + 1) % 4], m[G % 4]);
    abcd = _mm_sha1rnds4_epu32(abcd, current, G / 5);
    if constexpr (G >= 1 && G <= 16)
        m[(G + 3) % 4] = _mm_sha1msg1_epu32(m[(G + 3) % 4], m[G % 4]);
    if constexpr (G >= 2 && G <= 17)
        m[(G + 2) % 4] = _mm_xor_si128(m[(G + 2) % 4], m[G % 4]);
}

template <int... G>
SHA1_HW_INLINE void Groups(__m128i& abcd, __m128i& e0, __m128i& e1, __m128i (&m)[4]) {
    (Group<G>(abcd, e0, e1, m), ...);
}

}  // namespace

SHA1_HW_FUNCTION
void Sha1CompressHardware(uint32_t state[SHA1_DIGEST_WORDS], uint8_t* blocks, size_t blockCount,
                          bool alter) {
    // Whole-register byte reversal: big-endian words, W[4g] moved to the top lane.
    const __m128i byteReverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e = _mm_set_epi32((int)state[4], 0, 0, 0);
    for (size_t b = 0; b < blockCount; b++) {
        __m128i* block = reinterpret_cast<__m128i*>(blocks + b * SHA1_BLOCK_SIZE);
        __m128i m[4];
        for (int i = 0; i < 4; i++)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(block + i), byteReverse);
        __m128i abcdSaved = abcd, e0 = e, e1;
        Groups<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19>(abcd, e0, e1, m);
        e = _mm_sha1nexte_epu32(e0, e);
        abcd = _mm_add_epi32(abcd, abcdSaved);
        if (alter)
            for (int i = 0; i < 4; i++)
                _mm_storeu_si128(block + i, _mm_shuffle_epi32(m[i], 0x1B));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = (uint32_t)_mm_extract_epi32(e, 3);
}

#else  // no SHA instructions on this target: the portable compressor is the only one

bool DetectSha1Hardware() {
    return false;
}

void Sha1CompressHardware(uint32_t state[SHA1_DIGEST_WORDS], uint8_t* blocks, size_t blockCount,
                          bool alter) {
    Sha1CompressPortable(state, blocks, blockCount, alter);
}

#endif
