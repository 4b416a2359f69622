// The two SHA-1 compressors (SHA instructions and portable) must agree bit for bit, on the
// state and on the altered blocks the derivation of older archives hashes again.
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include "crypt/key_setup.h"
#include "crypt/sha1_internal.h"

namespace {

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; i++) {
        seed = seed * 1103515245u + 12345u;
        v[i] = (uint8_t)(seed >> 23);
    }
    return v;
}

class Sha1Paths : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Sha1HardwareAvailable())
            GTEST_SKIP() << "no SHA instructions on this processor";
    }
    void TearDown() override { UseSha1Hardware(true); }
};

TEST_F(Sha1Paths, CompressorsAgreeOnStateAndAlteredBlocks) {
    for (size_t blocks : {1, 2, 5}) {
        for (bool alter : {false, true}) {
            std::vector<uint8_t> a = Pattern(blocks * SHA1_BLOCK_SIZE, (uint32_t)(blocks * 7 + alter));
            std::vector<uint8_t> b = a, original = a;
            uint32_t sa[SHA1_DIGEST_WORDS] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
            uint32_t sb[SHA1_DIGEST_WORDS];
            memcpy(sb, sa, sizeof(sa));
            Sha1CompressHardware(sa, a.data(), blocks, alter);
            Sha1CompressPortable(sb, b.data(), blocks, alter);
            EXPECT_EQ(memcmp(sa, sb, sizeof(sa)), 0) << blocks << " blocks, alter " << alter;
            EXPECT_EQ(a, b) << blocks << " blocks, alter " << alter;
            EXPECT_EQ(a == original, !alter) << blocks << " blocks, alter " << alter;
        }
    }
}

// Passwords past the 64-byte limit, where the altering mode hashes its altered input again,
// and one that just fits: the same key and IV on both paths.
TEST_F(Sha1Paths, DerivationsAgree) {
    const uint8_t salt[SALT_SIZE] = {8, 7, 6, 5, 4, 3, 2, 1};
    struct Case {
        size_t length;
        const uint8_t* salt;
    };
    const Case cases[] = {{28, salt}, {33, nullptr}, {127, salt}};
    for (const Case& c : cases) {
        std::vector<uint16_t> units(c.length);
        for (size_t i = 0; i < c.length; i++)
            units[i] = (uint16_t)(0x41 + (i * 13) % 0x3000);
        uint8_t key[2][AES_KEY_SIZE], iv[2][AES_BLOCK_SIZE];
        for (int hardware = 0; hardware < 2; hardware++) {
            UseSha1Hardware(hardware == 1);
            DeriveKeyFromUnits(units.data(), c.length, c.salt, false, key[hardware], iv[hardware]);
        }
        EXPECT_EQ(memcmp(key[0], key[1], AES_KEY_SIZE), 0) << c.length << " units";
        EXPECT_EQ(memcmp(iv[0], iv[1], AES_BLOCK_SIZE), 0) << c.length << " units";
    }
}

}  // namespace
