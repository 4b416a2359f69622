// SHA-1 with the buffered update of the key derivation: complete 64-byte runs are compressed
// straight from the caller's buffer, and (unless keepHashInput) left holding the expanded
// message words, which later derivation rounds then hash.
#include <string.h>
#include "crypt/sha1.h"
#include "platform/wipe.h"

namespace {

uint32_t Rotate(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

uint32_t LoadBigEndian(const uint8_t* p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

void StoreLittleEndian(uint8_t* p, uint32_t w) {
    p[0] = (uint8_t)w;
    p[1] = (uint8_t)(w >> 8);
    p[2] = (uint8_t)(w >> 16);
    p[3] = (uint8_t)(w >> 24);
}

// Compresses one block. The message schedule runs in sixteen rolling words, so at the end
// word t mod 16 holds W[64 + t mod 16]; with alter set these are written back over the
// block in native (little-endian) order, the in-place form the derivation depends on.
void Compress(uint32_t state[SHA1_DIGEST_WORDS], uint8_t* block, bool alter) {
    uint32_t w[16];
    for (int t = 0; t < 16; t++)
        w[t] = LoadBigEndian(block + 4 * t);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // W[t] for t >= 16 replaces W[t - 16] in the rolling array, as the in-place form does.
    auto schedule = [&w](int t) -> uint32_t {
        if (t < 16)
            return w[t];
        uint32_t x = Rotate(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
        w[t & 15] = x;
        return x;
    };
    auto step = [&](uint32_t f, uint32_t k, uint32_t wt) {
        uint32_t temp = Rotate(a, 5) + f + e + k + wt;
        e = d;
        d = c;
        c = Rotate(b, 30);
        b = a;
        a = temp;
    };
    for (int t = 0; t < 20; t++)
        step(d ^ (b & (c ^ d)), 0x5A827999, schedule(t));
    for (int t = 20; t < 40; t++)
        step(b ^ c ^ d, 0x6ED9EBA1, schedule(t));
    for (int t = 40; t < 60; t++)
        step((b & c) | (d & (b | c)), 0x8F1BBCDC, schedule(t));
    for (int t = 60; t < 80; t++)
        step(b ^ c ^ d, 0xCA62C1D6, schedule(t));
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    if (alter)
        for (int t = 0; t < 16; t++)
            StoreLittleEndian(block + 4 * t, w[t]);
    // No wipe of w: by now it holds only expanded words, never the block as given.
}

}  // namespace

void Sha1Init(Sha1Context& context) {
    context.state[0] = 0x67452301;
    context.state[1] = 0xEFCDAB89;
    context.state[2] = 0x98BADCFE;
    context.state[3] = 0x10325476;
    context.state[4] = 0xC3D2E1F0;
    context.bitCount[0] = 0;
    context.bitCount[1] = 0;
}

void Sha1Update(Sha1Context& context, uint8_t* data, size_t length, bool keepHashInput) {
    if (length == 0)
        return;
    size_t pending = (context.bitCount[0] >> 3) & 63;
    uint32_t addedBits = (uint32_t)(length << 3);
    context.bitCount[0] += addedBits;
    if (context.bitCount[0] < addedBits)
        context.bitCount[1]++;
    context.bitCount[1] += (uint32_t)((uint64_t)length >> 29);

    size_t i = 0;
    if (pending + length >= SHA1_BLOCK_SIZE) {
        i = SHA1_BLOCK_SIZE - pending;
        memcpy(context.block + pending, data, i);
        Compress(context.state, context.block, true);
        for (; i + SHA1_BLOCK_SIZE - 1 < length; i += SHA1_BLOCK_SIZE) {
            if (keepHashInput) {
                // The caller's bytes stay as they are: compress a copy.
                uint8_t scratch[SHA1_BLOCK_SIZE];
                memcpy(scratch, data + i, SHA1_BLOCK_SIZE);
                Compress(context.state, scratch, false);
                WipeMemory(scratch, sizeof(scratch));
            } else {
                Compress(context.state, data + i, true);
            }
        }
        pending = 0;
    }
    if (i < length)
        memcpy(context.block + pending, data + i, length - i);
}

void Sha1Final(Sha1Context& context, uint32_t digest[SHA1_DIGEST_WORDS], bool keepHashInput) {
    uint8_t lengthBytes[8];
    for (int i = 0; i < 4; i++) {
        lengthBytes[i] = (uint8_t)(context.bitCount[1] >> (24 - 8 * i));
        lengthBytes[4 + i] = (uint8_t)(context.bitCount[0] >> (24 - 8 * i));
    }
    uint8_t pad = 0x80;
    Sha1Update(context, &pad, 1, keepHashInput);
    pad = 0;
    while ((context.bitCount[0] & 511) != 448)
        Sha1Update(context, &pad, 1, keepHashInput);
    Sha1Update(context, lengthBytes, 8, keepHashInput);
    for (int i = 0; i < SHA1_DIGEST_WORDS; i++)
        digest[i] = context.state[i];
    WipeMemory(&context, sizeof(context));
}

void Sha1Digest(const void* data, size_t length, uint8_t digest[20]) {
    Sha1Context context;
    Sha1Init(context);
    // keepHashInput never writes to the data, so the cast away from const is safe.
    Sha1Update(context, static_cast<uint8_t*>(const_cast<void*>(data)), length, true);
    uint32_t words[SHA1_DIGEST_WORDS];
    Sha1Final(context, words, true);
    for (int i = 0; i < SHA1_DIGEST_WORDS; i++) {
        digest[4 * i] = (uint8_t)(words[i] >> 24);
        digest[4 * i + 1] = (uint8_t)(words[i] >> 16);
        digest[4 * i + 2] = (uint8_t)(words[i] >> 8);
        digest[4 * i + 3] = (uint8_t)words[i];
    }
    WipeMemory(words, sizeof(words));
}
