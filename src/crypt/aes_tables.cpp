// AES-128 tables built from GF(2^8) arithmetic, the key expansion, and the table-driven CBC
// loops (four 32-bit lookups and XORs per column per round; decryption works on two blocks at
// once).
#include <string.h>
#include "crypt/aes_internal.h"

AesTables aesTables;

namespace {

// ======== GF(2^8) modulo x^8 + x^4 + x^3 + x + 1

uint8_t Times2(uint8_t x) {
    return (uint8_t)((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00));
}

uint8_t RotateByte(uint8_t x, int n) {
    return (uint8_t)((x << n) | (x >> (8 - n)));
}

uint32_t RotateLeft(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// The round helpers must be inlined even in builds made for size: a call per column costs
// more than the code it saves.
#if defined(__GNUC__) || defined(__clang__)
#define AES_INLINE inline __attribute__((always_inline))
#else
#define AES_INLINE inline
#endif

// Column words are little-endian whatever the host: a plain 4-byte copy where the host is
// little-endian, byte assembly elsewhere.
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ZEP_AES_LITTLE_ENDIAN 1
#endif

AES_INLINE uint32_t LoadColumn(const uint8_t* p) {
#ifdef ZEP_AES_LITTLE_ENDIAN
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
#else
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
#endif
}

AES_INLINE void StoreColumn(uint8_t* p, uint32_t w) {
#ifdef ZEP_AES_LITTLE_ENDIAN
    memcpy(p, &w, 4);
#else
    p[0] = (uint8_t)w;
    p[1] = (uint8_t)(w >> 8);
    p[2] = (uint8_t)(w >> 16);
    p[3] = (uint8_t)(w >> 24);
#endif
}

AES_INLINE uint32_t Pack(uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3) {
    return (uint32_t)r0 | ((uint32_t)r1 << 8) | ((uint32_t)r2 << 16) | ((uint32_t)r3 << 24);
}

}  // namespace

void BuildAesTableContents() {
    AesTables& t = aesTables;
    // Logarithms with generator 3: walking x -> 3x visits every non-zero element once.
    uint8_t power[255];
    uint8_t logarithm[256];
    uint8_t x = 1;
    for (int i = 0; i < 255; i++) {
        power[i] = x;
        logarithm[x] = (uint8_t)i;
        x = (uint8_t)(x ^ Times2(x));
    }
    logarithm[0] = 0;
    auto multiply = [&](uint8_t a, uint8_t b) -> uint8_t {
        if (a == 0 || b == 0)
            return 0;
        return power[(logarithm[a] + logarithm[b]) % 255];
    };

    for (int i = 0; i < 256; i++) {
        uint8_t inverse = i == 0 ? 0 : power[(255 - logarithm[i]) % 255];
        uint8_t s = (uint8_t)(inverse ^ RotateByte(inverse, 1) ^ RotateByte(inverse, 2) ^
                              RotateByte(inverse, 3) ^ RotateByte(inverse, 4) ^ 0x63);
        t.sbox[i] = s;
        t.invSbox[s] = (uint8_t)i;
    }
    uint8_t rc = 1;
    for (int i = 0; i < AES_ROUNDS; i++) {
        t.roundConstants[i] = rc;
        rc = Times2(rc);
    }
    for (int i = 0; i < 256; i++) {
        uint8_t s = t.sbox[i];
        uint32_t f = Pack(multiply(s, 2), s, s, multiply(s, 3));
        uint8_t v = t.invSbox[i];
        uint32_t d = Pack(multiply(v, 0x0E), multiply(v, 0x09), multiply(v, 0x0D), multiply(v, 0x0B));
        for (int r = 0; r < 4; r++) {
            t.forward[r][i] = r == 0 ? f : RotateLeft(f, 8 * r);
            t.inverse[r][i] = r == 0 ? d : RotateLeft(d, 8 * r);
        }
    }
}

// ======== Key expansion

void ExpandAesKey(const uint8_t key[AES_KEY_SIZE], AesRoundKeys roundKeys, bool forDecryption) {
    const AesTables& t = aesTables;
    uint32_t w[4 * (AES_ROUNDS + 1)];
    for (int i = 0; i < 4; i++)
        w[i] = LoadColumn(key + 4 * i);
    for (int i = 4; i < 4 * (AES_ROUNDS + 1); i++) {
        uint32_t temp = w[i - 1];
        if (i % 4 == 0) {
            // RotWord moves byte 1 to row 0: a right rotation of the little-endian word.
            temp = (temp >> 8) | (temp << 24);
            temp = Pack(t.sbox[temp & 0xFF], t.sbox[(temp >> 8) & 0xFF], t.sbox[(temp >> 16) & 0xFF],
                        t.sbox[temp >> 24]) ^ t.roundConstants[i / 4 - 1];
        }
        w[i] = w[i - 4] ^ temp;
    }
    if (forDecryption) {
        // InvMixColumns of a column: the inverse tables undo the S-box, so feed them S-box values.
        for (int i = 4; i < 4 * AES_ROUNDS; i++) {
            uint32_t c = w[i];
            w[i] = t.inverse[0][t.sbox[c & 0xFF]] ^ t.inverse[1][t.sbox[(c >> 8) & 0xFF]] ^
                   t.inverse[2][t.sbox[(c >> 16) & 0xFF]] ^ t.inverse[3][t.sbox[c >> 24]];
        }
    }
    for (int i = 0; i < 4 * (AES_ROUNDS + 1); i++)
        StoreColumn(roundKeys[i / 4] + 4 * (i % 4), w[i]);
    WipeMemory(w, sizeof(w));
}

// ======== Table-driven CBC

namespace {

// One column of an inverse round: the inverse row shift takes row n of column c from column
// c - n, so the caller passes the four source columns in row order.
AES_INLINE uint32_t InverseColumn(const uint32_t (*td)[256], uint32_t row0, uint32_t row1,
                                  uint32_t row2, uint32_t row3, uint32_t roundKey) {
    return td[0][row0 & 0xFF] ^ td[1][(row1 >> 8) & 0xFF] ^ td[2][(row2 >> 16) & 0xFF] ^
           td[3][row3 >> 24] ^ roundKey;
}

// The last inverse round (no InvMixColumns): inverse S-box bytes in shifted positions.
AES_INLINE uint32_t InverseLastColumn(const uint8_t* is, uint32_t row0, uint32_t row1,
                                      uint32_t row2, uint32_t row3, uint32_t roundKey) {
    return Pack(is[row0 & 0xFF], is[(row1 >> 8) & 0xFF], is[(row2 >> 16) & 0xFF],
                is[row3 >> 24]) ^ roundKey;
}

// Decrypts LANES consecutive blocks with their rounds interleaved, so the table loads of one
// block overlap those of the others (CBC decryption has no dependency between blocks), then
// chains them: block 0 with chain, block n with the ciphertext of block n - 1. chain becomes
// the last ciphertext. The ciphertexts are read before anything is written, so in place is fine.
template <int LANES>
inline void DecryptLanes(const uint32_t (*td)[256], const uint8_t* is,
                         const AesRoundKeys roundKeys, uint32_t chain[4], uint8_t* data) {
    // Round keys are read where they are used: a copy on the stack measured slower.
    auto k = [roundKeys](int round, int column) {
        return LoadColumn(roundKeys[round] + 4 * column);
    };
    uint32_t cipher[LANES][4], s[LANES][4];
    for (int l = 0; l < LANES; l++)
        for (int c = 0; c < 4; c++) {
            cipher[l][c] = LoadColumn(data + 16 * l + 4 * c);
            s[l][c] = cipher[l][c] ^ k(AES_ROUNDS, c);
        }
    // Unrolled, the round-key offsets become constants and the loop overhead goes. Builds made
    // for size (the Windows module) keep the round loop but still unroll the lanes, which is
    // what lets the blocks overlap.
#ifndef __OPTIMIZE_SIZE__
#pragma GCC unroll 16
#endif
    for (int r = AES_ROUNDS - 1; r >= 1; r--) {
#pragma GCC unroll 4
        for (int l = 0; l < LANES; l++) {
            uint32_t u0 = InverseColumn(td, s[l][0], s[l][3], s[l][2], s[l][1], k(r, 0));
            uint32_t u1 = InverseColumn(td, s[l][1], s[l][0], s[l][3], s[l][2], k(r, 1));
            uint32_t u2 = InverseColumn(td, s[l][2], s[l][1], s[l][0], s[l][3], k(r, 2));
            uint32_t u3 = InverseColumn(td, s[l][3], s[l][2], s[l][1], s[l][0], k(r, 3));
            s[l][0] = u0;
            s[l][1] = u1;
            s[l][2] = u2;
            s[l][3] = u3;
        }
    }
    for (int l = 0; l < LANES; l++) {
        const uint32_t* previous = l == 0 ? chain : cipher[l - 1];
        uint32_t p0 = InverseLastColumn(is, s[l][0], s[l][3], s[l][2], s[l][1], k(0, 0));
        uint32_t p1 = InverseLastColumn(is, s[l][1], s[l][0], s[l][3], s[l][2], k(0, 1));
        uint32_t p2 = InverseLastColumn(is, s[l][2], s[l][1], s[l][0], s[l][3], k(0, 2));
        uint32_t p3 = InverseLastColumn(is, s[l][3], s[l][2], s[l][1], s[l][0], k(0, 3));
        StoreColumn(data + 16 * l, p0 ^ previous[0]);
        StoreColumn(data + 16 * l + 4, p1 ^ previous[1]);
        StoreColumn(data + 16 * l + 8, p2 ^ previous[2]);
        StoreColumn(data + 16 * l + 12, p3 ^ previous[3]);
    }
    for (int c = 0; c < 4; c++)
        chain[c] = cipher[LANES - 1][c];
}

// Two blocks side by side measured best: more lanes run out of registers and spill.
const int DECRYPT_LANES = 2;

}  // namespace

void DecryptCbcTable(const AesRoundKeys roundKeys, uint8_t chainVector[AES_BLOCK_SIZE],
                     uint8_t* data, size_t blockCount) {
    const uint32_t(*td)[256] = aesTables.inverse;
    const uint8_t* is = aesTables.invSbox;
    uint32_t chain[4];
    for (int c = 0; c < 4; c++)
        chain[c] = LoadColumn(chainVector + 4 * c);

    size_t b = 0;
    for (; b + DECRYPT_LANES <= blockCount; b += DECRYPT_LANES)
        DecryptLanes<DECRYPT_LANES>(td, is, roundKeys, chain, data + b * AES_BLOCK_SIZE);
    for (; b < blockCount; b++)
        DecryptLanes<1>(td, is, roundKeys, chain, data + b * AES_BLOCK_SIZE);

    for (int c = 0; c < 4; c++)
        StoreColumn(chainVector + 4 * c, chain[c]);
}

void EncryptCbcTable(const AesRoundKeys roundKeys, uint8_t chainVector[AES_BLOCK_SIZE],
                     uint8_t* data, size_t blockCount) {
    const uint32_t(*te)[256] = aesTables.forward;
    const uint8_t* sb = aesTables.sbox;
    uint32_t k[AES_ROUNDS + 1][4];
    for (int r = 0; r <= AES_ROUNDS; r++)
        for (int c = 0; c < 4; c++)
            k[r][c] = LoadColumn(roundKeys[r] + 4 * c);
    uint32_t chain[4];
    for (int c = 0; c < 4; c++)
        chain[c] = LoadColumn(chainVector + 4 * c);

    for (size_t b = 0; b < blockCount; b++, data += AES_BLOCK_SIZE) {
        uint32_t s[4];
        for (int c = 0; c < 4; c++)
            s[c] = LoadColumn(data + 4 * c) ^ chain[c] ^ k[0][c];
        for (int r = 1; r < AES_ROUNDS; r++) {
            // Row shift: row n of column c comes from column c + n.
            uint32_t u0 = te[0][s[0] & 0xFF] ^ te[1][(s[1] >> 8) & 0xFF] ^
                          te[2][(s[2] >> 16) & 0xFF] ^ te[3][s[3] >> 24] ^ k[r][0];
            uint32_t u1 = te[0][s[1] & 0xFF] ^ te[1][(s[2] >> 8) & 0xFF] ^
                          te[2][(s[3] >> 16) & 0xFF] ^ te[3][s[0] >> 24] ^ k[r][1];
            uint32_t u2 = te[0][s[2] & 0xFF] ^ te[1][(s[3] >> 8) & 0xFF] ^
                          te[2][(s[0] >> 16) & 0xFF] ^ te[3][s[1] >> 24] ^ k[r][2];
            uint32_t u3 = te[0][s[3] & 0xFF] ^ te[1][(s[0] >> 8) & 0xFF] ^
                          te[2][(s[1] >> 16) & 0xFF] ^ te[3][s[2] >> 24] ^ k[r][3];
            s[0] = u0;
            s[1] = u1;
            s[2] = u2;
            s[3] = u3;
        }
        for (int c = 0; c < 4; c++) {
            uint32_t e = Pack(sb[s[c] & 0xFF], sb[(s[(c + 1) & 3] >> 8) & 0xFF],
                              sb[(s[(c + 2) & 3] >> 16) & 0xFF], sb[s[(c + 3) & 3] >> 24]);
            chain[c] = e ^ k[AES_ROUNDS][c];
        }
        for (int c = 0; c < 4; c++)
            StoreColumn(data + 4 * c, chain[c]);
    }
    for (int c = 0; c < 4; c++)
        StoreColumn(chainVector + 4 * c, chain[c]);
    WipeMemory(k, sizeof(k));
}
