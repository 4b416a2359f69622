// The AES-NI block loops. Compiled with a per-function target so the same binary still runs
// on processors without AES-NI; BuildAesTables only selects them after CPUID says they work.
#include "crypt/aes_internal.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// This is defined only for x86 with GCC or Clang. Without it, the stubs at the end forward the
// hardware entry points to the table loops, so callers never need to check.
#define ZEP_AES_HARDWARE 1
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#endif

#ifdef ZEP_AES_HARDWARE

// 32-bit Windows only promises a 4-byte aligned stack, and eleven round keys do not fit
// in eight XMM registers: realign on entry so the spills are safe.
#if defined(__i386__)
#define AES_HW_FUNCTION __attribute__((target("aes,sse2"), force_align_arg_pointer))
#else
// The target attribute lets only these functions use AES and SSE2 instructions, which keeps the
// rest of the binary runnable on older processors.
#define AES_HW_FUNCTION __attribute__((target("aes,sse2")))
#endif

// This reads CPUID leaf 1 and needs both SSE2 (edx bit 26) and AES (ecx bit 25). It returns false
// when the processor cannot report that leaf.
bool DetectAesHardware() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    const unsigned CPUID_SSE2 = 1u << 26;  // edx
    const unsigned CPUID_AES = 1u << 25;   // ecx
    return (edx & CPUID_SSE2) != 0 && (ecx & CPUID_AES) != 0;
}

AES_HW_FUNCTION
void DecryptCbcHardware(const AesRoundKeys roundKeys, uint8_t chainVector[AES_BLOCK_SIZE],
                        uint8_t* data, size_t blockCount) {
    // The round keys are loaded into a local array, which is wiped before returning.
    __m128i k[AES_ROUNDS + 1];
    for (int r = 0; r <= AES_ROUNDS; r++)
        k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys[r]));
    __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chainVector));
    __m128i* p = reinterpret_cast<__m128i*>(data);

    // CBC decryption has no dependency between blocks: keep four in flight.
    size_t i = 0;
    for (; i + 4 <= blockCount; i += 4) {
        __m128i c0 = _mm_loadu_si128(p + i);
        __m128i c1 = _mm_loadu_si128(p + i + 1);
        __m128i c2 = _mm_loadu_si128(p + i + 2);
        __m128i c3 = _mm_loadu_si128(p + i + 3);
        // The loop runs the inverse cipher backwards. It XORs with round key 10, applies aesdec
        // with keys 9 down to 1, then aesdeclast with key 0. This only works because roundKeys
        // already holds the equivalent-inverse form.
        __m128i s0 = _mm_xor_si128(c0, k[AES_ROUNDS]);
        __m128i s1 = _mm_xor_si128(c1, k[AES_ROUNDS]);
        __m128i s2 = _mm_xor_si128(c2, k[AES_ROUNDS]);
        __m128i s3 = _mm_xor_si128(c3, k[AES_ROUNDS]);
        for (int r = AES_ROUNDS - 1; r >= 1; r--) {
            s0 = _mm_aesdec_si128(s0, k[r]);
            s1 = _mm_aesdec_si128(s1, k[r]);
            s2 = _mm_aesdec_si128(s2, k[r]);
            s3 = _mm_aesdec_si128(s3, k[r]);
        }
        // Each plaintext is its decrypted block XORed with the previous ciphertext. The first
        // block uses the incoming chain, the others use c0 to c2. The ciphertexts were loaded
        // before the in-place stores overwrite them.
        s0 = _mm_xor_si128(_mm_aesdeclast_si128(s0, k[0]), chain);
        s1 = _mm_xor_si128(_mm_aesdeclast_si128(s1, k[0]), c0);
        s2 = _mm_xor_si128(_mm_aesdeclast_si128(s2, k[0]), c1);
        s3 = _mm_xor_si128(_mm_aesdeclast_si128(s3, k[0]), c2);
        _mm_storeu_si128(p + i, s0);
        _mm_storeu_si128(p + i + 1, s1);
        _mm_storeu_si128(p + i + 2, s2);
        _mm_storeu_si128(p + i + 3, s3);
        // The last ciphertext of the group links to the next group.
        chain = c3;
    }
    // This handles the 0 to 3 leftover blocks. For example, a blockCount of 6 runs one group of 4
    // above and then 2 blocks here.
    for (; i < blockCount; i++) {
        __m128i c = _mm_loadu_si128(p + i);
        __m128i s = _mm_xor_si128(c, k[AES_ROUNDS]);
        for (int r = AES_ROUNDS - 1; r >= 1; r--)
            s = _mm_aesdec_si128(s, k[r]);
        _mm_storeu_si128(p + i, _mm_xor_si128(_mm_aesdeclast_si128(s, k[0]), chain));
        chain = c;
    }
    // The chain is written back so the next call continues the same CBC stream.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chainVector), chain);
    WipeMemory(k, sizeof(k));
}

AES_HW_FUNCTION
void EncryptCbcHardware(const AesRoundKeys roundKeys, uint8_t chainVector[AES_BLOCK_SIZE],
                        uint8_t* data, size_t blockCount) {
    __m128i k[AES_ROUNDS + 1];
    for (int r = 0; r <= AES_ROUNDS; r++)
        k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys[r]));
    __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chainVector));
    __m128i* p = reinterpret_cast<__m128i*>(data);
    // Encryption cannot interleave blocks, because each block's input needs the ciphertext of the
    // block before it.
    for (size_t i = 0; i < blockCount; i++) {
        // The plaintext is XORed with the chain and round key 0. Rounds 1 to 9 use aesenc, and the
        // last round uses key 10. The result is both the output and the next chain value.
        __m128i s = _mm_xor_si128(_mm_xor_si128(_mm_loadu_si128(p + i), chain), k[0]);
        for (int r = 1; r < AES_ROUNDS; r++)
            s = _mm_aesenc_si128(s, k[r]);
        chain = _mm_aesenclast_si128(s, k[AES_ROUNDS]);
        _mm_storeu_si128(p + i, chain);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chainVector), chain);
    WipeMemory(k, sizeof(k));
}

#else  // no AES-NI on this target: the table loops are the only ones

// Without AES-NI support in the build, hardware is never reported, so hardwareInUse stays false.
bool DetectAesHardware() {
    return false;
}

// This stub is only reachable if a caller bypasses the detection; it falls back to the table loop.
void DecryptCbcHardware(const AesRoundKeys roundKeys, uint8_t chainVector[AES_BLOCK_SIZE],
                        uint8_t* data, size_t blockCount) {
    DecryptCbcTable(roundKeys, chainVector, data, blockCount);
}

void EncryptCbcHardware(const AesRoundKeys roundKeys, uint8_t chainVector[AES_BLOCK_SIZE],
                        uint8_t* data, size_t blockCount) {
    EncryptCbcTable(roundKeys, chainVector, data, blockCount);
}

#endif
