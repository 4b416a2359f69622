// AES-128 CBC: the standard vectors, the chaining contract of DecryptBlocks across calls and
// partial sizes, the encryptor as its inverse, and the AES-NI path against the table path.
#include <gtest/gtest.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>
#include "crypt/aes.h"
#include "crypt/aes_internal.h"

namespace {

// Checks AES-128 CBC in place: hex vectors are decoded by FromHex, decrypted with InitDecryptor
// then DecryptBlocks, encrypted back with InitEncryptor then EncryptBlocks, and compared as
// lowercase hex from ToHex. Each context must be initialised before its first block call, and its
// chainVector carries the chain from one call to the next. AesPathTest runs each case twice,
// choosing the table or AES-NI path through the process-wide UseAesHardware switch. The
// AesHardware tests flip that switch themselves so that one input goes through both paths, and
// ExpectSameDecryption compares the bytes and the chain vector.
std::vector<uint8_t> FromHex(const char* hex) {
    std::vector<uint8_t> out;
    // Lowercases letters with the 0x20 bit, so 'B' becomes 'b' and gives 11, and '7' gives 7;
    // anything other than a hex digit yields a meaningless value.
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    // The loop stops when fewer than two characters remain, so an odd trailing digit is dropped.
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back((uint8_t)(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
    return out;
}

std::string ToHex(const std::vector<uint8_t>& v) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : v) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// All four fields are hex strings; plaintext and ciphertext have equal length, a whole number of
// 16-byte blocks.
struct CbcVector {
    const char* key;
    const char* iv;
    const char* plaintext;
    const char* ciphertext;
};

// FIPS-197 appendices B and C.1, then the CBC vectors the conformance suite shares.
const CbcVector CBC_VECTORS[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", "00000000000000000000000000000000",
     "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
    {"000102030405060708090a0b0c0d0e0f", "00000000000000000000000000000000",
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc11"
     "91a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69"
     "e222295163ff1caa1681fac09120eca307586e1a7"},
    {"0a0a7e0bdbad41b20ed8eb78f8026dbd", "fc08025517cae75f354d5d3d0b89d4b0",
     "436f6f6b7566776b6320686561646572206d6220766462726b6e6c69752e204c79616720776f6869206162"
     "77796c766b",
     "728ad9938b8d3c9fa1a4bfd1f014f0dd8ad4e49111ee846a44444943fc48ccb3bf4926755f68531211a572"
     "09db225986"},
    {"da02e8b2f53f8878b1736e4205c7d75a", "842bee9ad4f642969cd7d60a64f61ba9",
     "0000646e11b6e9a8aa316a4bd2bb5d1d4ec55f9532eef6270100646e11b6e9a8aa316a4bd2bb5d1d4ec55f"
     "9532eef6270200646e11b6e9a8aa316a4bd2bb5d1d",
     "0700def4195b1e09d2722c26cb68b1a40497032eaaec0e80de2a2c769e2abbc913aa29121b900a5575d0b5"
     "15640ef94e92da5b6e9bd3a8347cfb3bd571a632fd"},
};

// Deterministic filler for the random-data comparisons.
void FillPseudoRandom(std::vector<uint8_t>& data, uint32_t seed) {
    for (uint8_t& b : data) {
        // Linear congruential step that wraps modulo 2^32; the byte comes from bits 16 to 23
        // because the low bits of such a generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        b = (uint8_t)(seed >> 16);
    }
}

// Runs every case once with the table loops and once with AES-NI (skipped without it).
class AesPathTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // Only the AES-NI instance is skipped; the table instance always runs.
        if (GetParam() && !AesHardwareAvailable())
            GTEST_SKIP() << "processor has no AES-NI";
        // The returned value is the path now in effect, so this proves the switch actually took.
        ASSERT_EQ(UseAesHardware(GetParam()), GetParam());
    }
    // The switch is global, so it is put back to hardware for every later test.
    void TearDown() override { UseAesHardware(true); }
};

TEST_P(AesPathTest, StandardVectorsDecryptAndEncrypt) {
    for (const CbcVector& v : CBC_VECTORS) {
        std::vector<uint8_t> key = FromHex(v.key), iv = FromHex(v.iv);
        std::vector<uint8_t> data = FromHex(v.ciphertext);
        BlockDecryptor decryptor;
        InitDecryptor(decryptor, key.data(), iv.data());
        // The return is the number of bytes processed, here the whole buffer because every vector
        // is whole blocks.
        EXPECT_EQ(DecryptBlocks(decryptor, data.data(), (int32_t)data.size()), (int32_t)data.size());
        EXPECT_EQ(ToHex(data), v.plaintext);

        BlockEncryptor encryptor;
        InitEncryptor(encryptor, key.data(), iv.data());
        // A fresh encryptor with the same IV turns the plaintext just produced back into the
        // original ciphertext.
        EXPECT_EQ(EncryptBlocks(encryptor, data.data(), (int32_t)data.size()), (int32_t)data.size());
        EXPECT_EQ(ToHex(data), v.ciphertext);
    }
}

TEST_P(AesPathTest, ChainContinuesAcrossCallsAndRestartsOnInit) {
    // Vector 2 is four blocks, 64 bytes.
    const CbcVector& v = CBC_VECTORS[2];
    std::vector<uint8_t> key = FromHex(v.key), iv = FromHex(v.iv);
    std::vector<uint8_t> whole = FromHex(v.ciphertext), split = whole;
    BlockDecryptor a, b;
    InitDecryptor(a, key.data(), iv.data());
    InitDecryptor(b, key.data(), iv.data());
    DecryptBlocks(a, whole.data(), 64);
    // Uneven pieces cross the four-block batches of the AES-NI loop.
    EXPECT_EQ(DecryptBlocks(b, split.data(), 16), 16);
    // The second call starts one block into what a single 64-byte call would batch, so the chain
    // must carry over from chainVector.
    EXPECT_EQ(DecryptBlocks(b, split.data() + 16, 48), 48);
    EXPECT_EQ(whole, split);
    // After both calls each chain vector holds the last ciphertext block.
    EXPECT_EQ(memcmp(a.chainVector, b.chainVector, 16), 0);

    // A second InitDecryptor starts the chain again from the IV.
    std::vector<uint8_t> again = FromHex(v.ciphertext);
    // Without re-initialising, the first block would be chained to the previous call's last
    // ciphertext instead of the IV.
    InitDecryptor(a, key.data(), iv.data());
    DecryptBlocks(a, again.data(), 64);
    EXPECT_EQ(again, whole);
}

TEST_P(AesPathTest, PartialBlockIsLeftAloneAndNotCounted) {
    const CbcVector& v = CBC_VECTORS[2];
    std::vector<uint8_t> key = FromHex(v.key), iv = FromHex(v.iv);
    std::vector<uint8_t> data = FromHex(v.ciphertext);
    std::vector<uint8_t> original = data;
    BlockDecryptor decryptor;
    InitDecryptor(decryptor, key.data(), iv.data());
    // 20 bytes give one whole block, so the count is 16 and the last 4 bytes stay ciphertext.
    EXPECT_EQ(DecryptBlocks(decryptor, data.data(), 20), 16);
    EXPECT_EQ(ToHex(std::vector<uint8_t>(data.begin(), data.begin() + 16)),
              std::string(v.plaintext, 32));
    EXPECT_TRUE(std::equal(data.begin() + 16, data.end(), original.begin() + 16));
    // After one block the chain vector is that block's ciphertext, the value the next block is
    // XORed with.
    EXPECT_EQ(memcmp(decryptor.chainVector, original.data(), 16), 0);
    // Less than one block does nothing at all.
    EXPECT_EQ(DecryptBlocks(decryptor, data.data() + 16, 15), 0);
    EXPECT_TRUE(std::equal(data.begin() + 16, data.end(), original.begin() + 16));
}

TEST_P(AesPathTest, EmptyNullOrNegativeSizeChangesNothing) {
    std::vector<uint8_t> key(16, 7), iv(16, 9), data(32, 0x55);
    BlockDecryptor decryptor;
    InitDecryptor(decryptor, key.data(), iv.data());
    EXPECT_EQ(DecryptBlocks(decryptor, data.data(), 0), 0);
    // A negative size is treated like zero.
    EXPECT_EQ(DecryptBlocks(decryptor, data.data(), -16), 0);
    EXPECT_EQ(DecryptBlocks(decryptor, nullptr, 32), 0);
    EXPECT_EQ(data, std::vector<uint8_t>(32, 0x55));
    // The chain still equals the IV, so none of the rejected calls advanced it.
    EXPECT_EQ(memcmp(decryptor.chainVector, iv.data(), 16), 0);
}

TEST_P(AesPathTest, EncryptThenDecryptRestoresData) {
    std::vector<uint8_t> key(16), iv(16), data(16 * 37);
    FillPseudoRandom(key, 1);
    FillPseudoRandom(iv, 2);
    FillPseudoRandom(data, 3);
    std::vector<uint8_t> original = data;
    BlockEncryptor encryptor;
    InitEncryptor(encryptor, key.data(), iv.data());
    // 5 blocks plus 32 blocks cover all 37.
    EncryptBlocks(encryptor, data.data(), 16 * 5);  // any split of whole blocks chains on
    EncryptBlocks(encryptor, data.data() + 16 * 5, 16 * 32);
    EXPECT_NE(data, original);
    BlockDecryptor decryptor;
    InitDecryptor(decryptor, key.data(), iv.data());
    DecryptBlocks(decryptor, data.data(), (int32_t)data.size());
    EXPECT_EQ(data, original);
    // The decryptor keeps copies of its key, IV and direction after initialisation.
    EXPECT_EQ(memcmp(decryptor.key, key.data(), 16), 0);
    EXPECT_EQ(memcmp(decryptor.iv, iv.data(), 16), 0);
    EXPECT_EQ(decryptor.direction, AES_DIRECTION_DECRYPT);
}

// The table loop decrypts blocks in pairs and the AES-NI loop in fours: a long buffer must come
// out the same whole as in pieces of every small block count, odd ones included.
TEST_P(AesPathTest, LongBufferSameWholeAndInOddPieces) {
    // 1001 is neither even nor a multiple of four, so both batch loops end on an odd tail.
    const size_t BLOCKS = 1001;
    std::vector<uint8_t> key(16), iv(16), data(16 * BLOCKS);
    FillPseudoRandom(key, 11);
    FillPseudoRandom(iv, 12);
    FillPseudoRandom(data, 13);
    std::vector<uint8_t> whole = data, pieces = data;
    BlockDecryptor a, b;
    InitDecryptor(a, key.data(), iv.data());
    InitDecryptor(b, key.data(), iv.data());
    ASSERT_EQ(DecryptBlocks(a, whole.data(), (int32_t)whole.size()), (int32_t)whole.size());
    const size_t PIECES[] = {1, 2, 3, 5, 1, 7, 4, 9, 2, 13, 6, 1, 17};
    size_t at = 0;
    for (size_t i = 0; at < BLOCKS; i++) {
        // One cycle of PIECES sums to 71 blocks; 14 cycles reach 994, then 1, 2 and 3 reach 1000,
        // and the 5 is capped to the single block left.
        size_t count = std::min(PIECES[i % (sizeof(PIECES) / sizeof(PIECES[0]))], BLOCKS - at);
        ASSERT_EQ(DecryptBlocks(b, pieces.data() + 16 * at, (int32_t)(16 * count)),
                  (int32_t)(16 * count));
        at += count;
    }
    EXPECT_EQ(whole, pieces);
    EXPECT_EQ(memcmp(a.chainVector, b.chainVector, 16), 0);
    // Decryption leaves the last ciphertext block in the chain, here the last 16 bytes of the
    // random input.
    EXPECT_EQ(memcmp(a.chainVector, data.data() + data.size() - 16, 16), 0);

    // And it is the inverse of the encryptor, which works one block at a time.
    BlockEncryptor encryptor;
    InitEncryptor(encryptor, key.data(), iv.data());
    // The random data served as ciphertext, so encrypting the plaintext must rebuild it.
    EncryptBlocks(encryptor, whole.data(), (int32_t)whole.size());
    EXPECT_EQ(whole, data);
}

// The name generator gives readable suffixes such as Paths/AesPathTest.X/Table instead of /0 and
// /1.
INSTANTIATE_TEST_SUITE_P(Paths, AesPathTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "AesNi" : "Table";
                         });

// Decrypts data through the table path and through AES-NI: the same bytes and the same chain
// vector afterwards.
void ExpectSameDecryption(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                          const std::vector<uint8_t>& data) {
    std::vector<uint8_t> viaTables = data, viaHardware = data;
    BlockDecryptor d1, d2;
    InitDecryptor(d1, key.data(), iv.data());
    InitDecryptor(d2, key.data(), iv.data());
    UseAesHardware(false);
    DecryptBlocks(d1, viaTables.data(), (int32_t)data.size());
    // This leaves hardware selected, matching what the fixture's TearDown restores.
    UseAesHardware(true);
    DecryptBlocks(d2, viaHardware.data(), (int32_t)data.size());
    // A fatal assertion here only returns from the helper; callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop their loop.
    ASSERT_EQ(viaTables, viaHardware);
    ASSERT_EQ(memcmp(d1.chainVector, d2.chainVector, 16), 0);
}

TEST(AesHardware, SameResultsAsTablesOnRandomData) {
    if (!AesHardwareAvailable())
        GTEST_SKIP() << "processor has no AES-NI";
    for (uint32_t seed = 1; seed <= 40; seed++) {
        // Seed 1 gives 2 blocks (32 bytes); seed 40 gives 40%11+1 = 8 plus 40/4 = 10, so 18 blocks
        // (288 bytes).
        std::vector<uint8_t> key(16), iv(16), data(16 * (seed % 11 + 1) + 16 * (seed / 4));
        FillPseudoRandom(key, seed * 3);
        FillPseudoRandom(iv, seed * 3 + 1);
        FillPseudoRandom(data, seed * 3 + 2);
        ASSERT_NO_FATAL_FAILURE(ExpectSameDecryption(key, iv, data)) << "seed " << seed;

        std::vector<uint8_t> viaTables = data, viaHardware = data;
        BlockEncryptor e1, e2;
        InitEncryptor(e1, key.data(), iv.data());
        InitEncryptor(e2, key.data(), iv.data());
        // Encryption runs each path on the same input and compares only the output bytes, not the
        // chain.
        UseAesHardware(false);
        EncryptBlocks(e1, viaTables.data(), (int32_t)data.size());
        UseAesHardware(true);
        EncryptBlocks(e2, viaHardware.data(), (int32_t)data.size());
        ASSERT_EQ(viaTables, viaHardware) << "seed " << seed;
    }
}

TEST(AesHardware, SameResultsAsTablesOnLongBuffersOfOddLengths) {
    if (!AesHardwareAvailable())
        GTEST_SKIP() << "processor has no AES-NI";
    // 4099 is 4×1024+3, a long run of four-block batches ending in a three-block tail.
    const size_t BLOCK_COUNTS[] = {1, 2, 3, 5, 7, 9, 255, 1001, 4099};
    for (size_t blocks : BLOCK_COUNTS) {
        std::vector<uint8_t> key(16), iv(16), data(16 * blocks);
        FillPseudoRandom(key, (uint32_t)blocks);
        FillPseudoRandom(iv, (uint32_t)blocks + 1);
        FillPseudoRandom(data, (uint32_t)blocks + 2);
        // Attaches the block count to any failure reported inside the helper.
        SCOPED_TRACE(std::to_string(blocks) + " blocks");
        ASSERT_NO_FATAL_FAILURE(ExpectSameDecryption(key, iv, data));
    }
}

}  // namespace
