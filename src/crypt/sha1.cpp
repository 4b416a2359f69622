// SHA-1 with the buffered update of the key derivation: complete 64-byte runs are compressed
// straight from the caller's buffer, and (unless keepHashInput) left holding the expanded
// message words, which later derivation rounds then hash.
#include <string.h>
#include "crypt/sha1_internal.h"
#include "platform/wipe.h"

// ======== Portable block compression

namespace {

inline uint32_t Rotate(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

inline uint32_t LoadBigEndian(const uint8_t* p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

inline void StoreLittleEndian(uint8_t* p, uint32_t w) {
    p[0] = (uint8_t)w;
    p[1] = (uint8_t)(w >> 8);
    p[2] = (uint8_t)(w >> 16);
    p[3] = (uint8_t)(w >> 24);
}

// W[t] for t >= 16 replaces W[t - 16] in a rolling array of sixteen words, so after round 79
// word t mod 16 holds W[64 + t mod 16]: exactly what the in-place form leaves in the block.
#define SHA1_W(t)                                                                              \
    ((t) < 16 ? w[(t) & 15]                                                                    \
              : (w[(t) & 15] = Rotate(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^                 \
                                          w[((t) + 2) & 15] ^ w[(t) & 15],                     \
                                      1)))
#define SHA1_CHOOSE(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_MAJORITY(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
// One round with the variables renamed instead of moved; five rounds bring them back.
#define SHA1_ROUND(F, k, a, b, c, d, e, t)            \
    e += Rotate(a, 5) + F(b, c, d) + (k) + SHA1_W(t); \
    b = Rotate(b, 30);
#define SHA1_FIVE(F, k, t)                    \
    SHA1_ROUND(F, k, a, b, c, d, e, (t))      \
    SHA1_ROUND(F, k, e, a, b, c, d, (t) + 1)  \
    SHA1_ROUND(F, k, d, e, a, b, c, (t) + 2)  \
    SHA1_ROUND(F, k, c, d, e, a, b, (t) + 3)  \
    SHA1_ROUND(F, k, b, c, d, e, a, (t) + 4)
#define SHA1_TWENTY(F, k, t) \
    SHA1_FIVE(F, k, (t))     \
    SHA1_FIVE(F, k, (t) + 5) \
    SHA1_FIVE(F, k, (t) + 10) \
    SHA1_FIVE(F, k, (t) + 15)

void CompressOne(uint32_t state[SHA1_DIGEST_WORDS], uint8_t* block, bool alter) {
    uint32_t w[16];
    for (int t = 0; t < 16; t++)
        w[t] = LoadBigEndian(block + 4 * t);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    SHA1_TWENTY(SHA1_CHOOSE, 0x5A827999u, 0)
    SHA1_TWENTY(SHA1_PARITY, 0x6ED9EBA1u, 20)
    SHA1_TWENTY(SHA1_MAJORITY, 0x8F1BBCDCu, 40)
    SHA1_TWENTY(SHA1_PARITY, 0xCA62C1D6u, 60)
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

#undef SHA1_W
#undef SHA1_CHOOSE
#undef SHA1_PARITY
#undef SHA1_MAJORITY
#undef SHA1_ROUND
#undef SHA1_FIVE
#undef SHA1_TWENTY

}  // namespace

void Sha1CompressPortable(uint32_t state[SHA1_DIGEST_WORDS], uint8_t* blocks, size_t blockCount,
                          bool alter) {
    for (size_t i = 0; i < blockCount; i++)
        CompressOne(state, blocks + i * SHA1_BLOCK_SIZE, alter);
}

// ======== Choice of compressor, made once per process

namespace {

bool hardwareChecked = false;
bool hardwarePresent = false;
bool hardwareInUse = false;

void CheckHardware() {
    if (hardwareChecked)
        return;
    hardwarePresent = DetectSha1Hardware();
    hardwareInUse = hardwarePresent;
    hardwareChecked = true;
}

inline void Compress(uint32_t state[SHA1_DIGEST_WORDS], uint8_t* blocks, size_t blockCount,
                     bool alter) {
    if (hardwareInUse)
        Sha1CompressHardware(state, blocks, blockCount, alter);
    else
        Sha1CompressPortable(state, blocks, blockCount, alter);
}

}  // namespace

bool Sha1HardwareAvailable() {
    CheckHardware();
    return hardwarePresent;
}

bool UseSha1Hardware(bool enable) {
    CheckHardware();
    hardwareInUse = enable && hardwarePresent;
    return hardwareInUse;
}

// ======== Buffered hashing

void Sha1Init(Sha1Context& context) {
    CheckHardware();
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

    if (pending + length < SHA1_BLOCK_SIZE) {
        memcpy(context.block + pending, data, length);
        return;
    }
    size_t i = SHA1_BLOCK_SIZE - pending;
    memcpy(context.block + pending, data, i);
    // The context's own block is refilled before it is compressed again, so altering it
    // would change nothing anyone sees: leave it as it is.
    Compress(context.state, context.block, 1, false);
    // Both compressors only read the blocks unless told to alter them, so the caller's
    // runs are compressed where they lie in either mode, without a copy.
    size_t runs = (length - i) / SHA1_BLOCK_SIZE;
    if (runs > 0) {
        Compress(context.state, data + i, runs, !keepHashInput);
        i += runs * SHA1_BLOCK_SIZE;
    }
    memcpy(context.block, data + i, length - i);
}

void Sha1Final(Sha1Context& context, uint32_t digest[SHA1_DIGEST_WORDS], bool keepHashInput) {
    // The 0x80 byte, zeros up to 56 bytes modulo 64, then the bit count before padding,
    // big-endian: fed in one update so the whole ending costs one or two compressions.
    uint8_t padding[2 * SHA1_BLOCK_SIZE];
    size_t pending = (context.bitCount[0] >> 3) & 63;
    size_t padLength = (pending < 56 ? 56 : 120) - pending;
    padding[0] = 0x80;
    memset(padding + 1, 0, padLength - 1);
    for (int i = 0; i < 4; i++) {
        padding[padLength + i] = (uint8_t)(context.bitCount[1] >> (24 - 8 * i));
        padding[padLength + 4 + i] = (uint8_t)(context.bitCount[0] >> (24 - 8 * i));
    }
    Sha1Update(context, padding, padLength + 8, keepHashInput);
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
