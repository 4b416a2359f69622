// SHA-1: the standard digests, buffered feeding in any pieces, and the input-alteration rule
// that the key derivation of older archives depends on.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "crypt/sha1.h"

namespace {

std::string ToHex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < size; i++) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

std::string DigestHex(Sha1Context& context, bool keepHashInput) {
    uint32_t words[SHA1_DIGEST_WORDS];
    Sha1Final(context, words, keepHashInput);
    char text[41];
    snprintf(text, sizeof(text), "%08x%08x%08x%08x%08x", words[0], words[1], words[2], words[3],
             words[4]);
    return text;
}

struct DigestCase {
    std::string message;
    const char* digest;
};

const char* ABC_DIGEST = "a9993e364706816aba3e25717850c26c9cd0d89d";

TEST(Sha1, StandardDigests) {
    const DigestCase cases[] = {
        {"abc", ABC_DIGEST},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (const DigestCase& c : cases) {
        uint8_t digest[20];
        Sha1Digest(c.message.data(), c.message.size(), digest);
        EXPECT_EQ(ToHex(digest, 20), c.digest) << c.message.substr(0, 60);
    }
}

// Every way of cutting the input gives the standard digest in both modes, also where the
// altering mode rewrites the caller's pieces.
TEST(Sha1, PiecesInBothModesGiveTheSameDigest) {
    std::string message(1000000, 'a');
    const size_t steps[] = {1, 3, 63, 64, 65, 127, 200, 4096};
    for (bool keep : {true, false}) {
        for (size_t step : steps) {
            std::vector<uint8_t> data(message.begin(), message.end());
            Sha1Context context;
            Sha1Init(context);
            for (size_t pos = 0; pos < data.size(); pos += step)
                Sha1Update(context, data.data() + pos, std::min(step, data.size() - pos), keep);
            EXPECT_EQ(DigestHex(context, keep), "34aa973cd4c4daa4f61eeb2bdbad27316534016f")
                << "step " << step << " keep " << keep;
        }
    }
}

TEST(Sha1, OnlyBlocksTakenStraightFromTheCallerAreAltered) {
    std::vector<uint8_t> original(200);
    for (size_t i = 0; i < original.size(); i++)
        original[i] = (uint8_t)(i * 7 + 1);

    // Keeping mode: the buffer never changes.
    std::vector<uint8_t> kept = original;
    Sha1Context a;
    Sha1Init(a);
    Sha1Update(a, kept.data(), kept.size(), true);
    EXPECT_EQ(kept, original);

    // Altering mode with 10 bytes pending: bytes 0..53 complete the context's block and stay
    // as they are, the runs 54..117 and 118..181 are compressed in place, the tail is copied.
    std::vector<uint8_t> prefix(10, 0x42), altered = original;
    Sha1Context b;
    Sha1Init(b);
    Sha1Update(b, prefix.data(), prefix.size(), false);
    Sha1Update(b, altered.data(), altered.size(), false);
    EXPECT_TRUE(std::equal(altered.begin(), altered.begin() + 54, original.begin()));
    EXPECT_FALSE(std::equal(altered.begin() + 54, altered.begin() + 118, original.begin() + 54));
    EXPECT_FALSE(std::equal(altered.begin() + 118, altered.begin() + 182, original.begin() + 118));
    EXPECT_TRUE(std::equal(altered.begin() + 182, altered.end(), original.begin() + 182));

    // The digest is the standard one either way.
    std::vector<uint8_t> joined(prefix);
    joined.insert(joined.end(), original.begin(), original.end());
    uint8_t expected[20];
    Sha1Digest(joined.data(), joined.size(), expected);
    Sha1Context c;
    Sha1Init(c);
    Sha1Update(c, joined.data(), joined.size(), true);
    EXPECT_EQ(DigestHex(c, true), ToHex(expected, 20));
    EXPECT_EQ(DigestHex(b, false), ToHex(expected, 20));
}

// A block compressed in place ends up holding W[64..79], the last sixteen expanded message
// words, each stored little-endian; the schedule is recomputed here the textbook way.
TEST(Sha1, AlteredBlockHoldsTheLastExpandedWords) {
    std::vector<uint8_t> block(64);
    for (int i = 0; i < 64; i++)
        block[i] = (uint8_t)(i * 37 + 11);
    uint32_t w[80];
    for (int t = 0; t < 16; t++)
        w[t] = ((uint32_t)block[4 * t] << 24) | ((uint32_t)block[4 * t + 1] << 16) |
               ((uint32_t)block[4 * t + 2] << 8) | block[4 * t + 3];
    for (int t = 16; t < 80; t++) {
        uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
        w[t] = (x << 1) | (x >> 31);
    }
    std::vector<uint8_t> buffer(64);
    buffer.insert(buffer.end(), block.begin(), block.end());  // 128 bytes: block at 64..127
    Sha1Context d;
    Sha1Init(d);
    Sha1Update(d, buffer.data(), buffer.size(), false);
    for (int t = 0; t < 16; t++) {
        uint32_t stored = (uint32_t)buffer[64 + 4 * t] | ((uint32_t)buffer[64 + 4 * t + 1] << 8) |
                          ((uint32_t)buffer[64 + 4 * t + 2] << 16) |
                          ((uint32_t)buffer[64 + 4 * t + 3] << 24);
        EXPECT_EQ(stored, w[64 + t]) << "word " << t;
    }
}

TEST(Sha1, FinalGivesWordsAndWipesTheContext) {
    Sha1Context context;
    Sha1Init(context);
    uint8_t abc[3] = {'a', 'b', 'c'};
    Sha1Update(context, abc, 3, true);
    uint32_t words[SHA1_DIGEST_WORDS];
    Sha1Final(context, words, true);
    EXPECT_EQ(words[0], 0xa9993e36u);
    EXPECT_EQ(words[4], 0x9cd0d89du);
    Sha1Context zero;
    memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(memcmp(&context, &zero, sizeof(zero)), 0);
}

TEST(Sha1, CopiedContextGivesAnIntermediateDigestWithoutDisturbingTheRun) {
    uint8_t ab[2] = {'a', 'b'}, c[1] = {'c'};
    Sha1Context running;
    Sha1Init(running);
    Sha1Update(running, ab, 2, true);
    Sha1Context snapshot = running;
    uint32_t words[SHA1_DIGEST_WORDS];
    Sha1Final(snapshot, words, true);
    Sha1Update(running, c, 1, true);
    EXPECT_EQ(DigestHex(running, true), ABC_DIGEST);
}

}  // namespace
