// Password to key and IV: the shared derivation vectors in both SHA-1 modes, the cache (keyed
// on password, salt and mode; strict rotation), and the decryptor and encryptor it sets up.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "crypt/key_setup.h"

namespace {

std::vector<uint8_t> FromHex(const char* hex) {
    std::vector<uint8_t> out;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back((uint8_t)(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
    return out;
}

std::string ToHex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < size; i++) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

struct KeyVector {
    const char* password;  // narrow text as this system's ANSI code page holds it (UTF-8 here)
    const char* cp1252Hex;
    const char* salt;      // null: no salt
    bool keepHashInput;
    const char* key;
    const char* iv;
};

const char* SALT = "5a65702d73616c74";
const KeyVector KEY_VECTORS[] = {
    {"secret", "736563726574", SALT, false, "0a0a7e0bdbad41b20ed8eb78f8026dbd",
     "fc08025517cae75f354d5d3d0b89d4b0"},
    {"secret", "736563726574", SALT, true, "0a0a7e0bdbad41b20ed8eb78f8026dbd",
     "fc08025517cae75f354d5d3d0b89d4b0"},
    {"secret", "736563726574", nullptr, false, "5ed5386d4f34a94c10b0e46a4b9be66e",
     "c1650ef375d38658e713dc1f71ebc42f"},
    {"correct-horse-battery-staple-0123456789!",
     "636f72726563742d686f7273652d626174746572792d737461706c652d3031323334353637383921", SALT,
     false, "da02e8b2f53f8878b1736e4205c7d75a", "842bee9ad4f642969cd7d60a64f61ba9"},
    {"correct-horse-battery-staple-0123456789!",
     "636f72726563742d686f7273652d626174746572792d737461706c652d3031323334353637383921", SALT,
     true, "ae0e89ae508c3f9d5e82ce9fa5b3c158", "8437dd02ff8d22357ffaf3179bef7421"},
    {"Gr\xc3\xbc\xc3\x9f" "e-P\xc3\xa4sswort", "4772fcdf652d50e47373776f7274", SALT, false,
     "bee91a2974ff99fdc20d28bb2e4f4978", "51c075bab5ce15f96f35401148dabeea"},
    {"pppppppppppppppppppppppppppp", "70707070707070707070707070707070707070707070707070707070",
     SALT, false, "2712080cb240178e023cc09c5ec1a0ad", "68452c250c215d67c3cf3face0a57adb"},
    {"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq"
     "qqqqqqqqqqq",
     "7171717171717171717171717171717171717171717171717171717171717171717171717171717171717171"
     "7171717171717171717171717171717171717171717171717171717171717171717171717171717171717171"
     "717171717171717171717171",
     nullptr, false, "c3e28b912df6a51ac4e4d0c4b6974290", "b461ac8b7607c8f21f61ec29fb07c74f"},
};

// The UTF-16 units of code page 1252 text made only of ASCII and Latin-1 letters.
std::vector<uint16_t> UnitsOf(const char* cp1252Hex) {
    std::vector<uint16_t> units;
    for (uint8_t b : FromHex(cp1252Hex))
        units.push_back(b);
    return units;
}

std::vector<uint16_t> Repeated(char c, size_t count) {
    return std::vector<uint16_t>(count, (uint16_t)c);
}

struct Derived {
    std::string key, iv;
    bool operator==(const Derived& o) const { return key == o.key && iv == o.iv; }
};

Derived Derive(const std::vector<uint16_t>& units, const uint8_t* salt, bool keepHashInput) {
    uint8_t key[16], iv[16];
    DeriveKeyFromUnits(units.data(), units.size(), salt, keepHashInput, key, iv);
    return {ToHex(key, 16), ToHex(iv, 16)};
}

Derived StateOf(const BlockDecryptor& d) {
    return {ToHex(d.key, 16), ToHex(d.iv, 16)};
}

TEST(KeySetup, DerivationVectorsFromUtf16Units) {
    for (const KeyVector& v : KEY_VECTORS) {
        std::vector<uint8_t> salt = v.salt ? FromHex(v.salt) : std::vector<uint8_t>();
        size_t characters = 0;
        for (const char* p = v.password; *p; p++)
            characters += ((uint8_t)*p & 0xC0) != 0x80;
        ASSERT_EQ(UnitsOf(v.cp1252Hex).size(), characters) << v.password;
        Derived d = Derive(UnitsOf(v.cp1252Hex), v.salt ? salt.data() : nullptr, v.keepHashInput);
        EXPECT_EQ(d.key, v.key) << v.password << " keep " << v.keepHashInput;
        EXPECT_EQ(d.iv, v.iv) << v.password << " keep " << v.keepHashInput;
    }
}

// Through the narrow password: the text is converted to UTF-16 first, so a letter that takes
// two bytes in the narrow form still hashes as one unit.
TEST(KeySetup, SetPasswordKeyFromNarrowTextAndCacheHit) {
    for (const KeyVector& v : KEY_VECTORS) {
        std::vector<uint8_t> salt = v.salt ? FromHex(v.salt) : std::vector<uint8_t>();
        const uint8_t* saltArg = v.salt ? salt.data() : nullptr;
        BlockDecryptor decryptor;
        SetPasswordKey(decryptor, v.password, saltArg, v.keepHashInput, false);
        EXPECT_EQ(StateOf(decryptor), (Derived{v.key, v.iv})) << v.password;
        EXPECT_EQ(ToHex(decryptor.chainVector, 16), v.iv);

        // Met again: no new derivation, and the chain restarts from the IV.
        uint8_t block[16] = {1, 2, 3};
        DecryptBlocks(decryptor, block, 16);
        uint32_t before = KeyDerivationCount();
        SetPasswordKey(decryptor, v.password, saltArg, v.keepHashInput, false);
        EXPECT_EQ(KeyDerivationCount(), before);
        EXPECT_EQ(ToHex(decryptor.chainVector, 16), v.iv);
    }
}

TEST(KeySetup, DerivedKeyDecryptsTheSharedCiphertext) {
    std::vector<uint8_t> salt = FromHex(SALT);
    std::vector<uint8_t> data = FromHex(
        "728ad9938b8d3c9fa1a4bfd1f014f0dd8ad4e49111ee846a44444943fc48ccb3bf4926755f68531211a57209db"
        "225986");
    BlockDecryptor decryptor;
    SetPasswordKey(decryptor, "secret", salt.data(), false, false);
    EXPECT_EQ(DecryptBlocks(decryptor, data.data(), (int32_t)data.size()), 48);
    EXPECT_EQ(std::string(data.begin(), data.end()),
              "Cookufwkc header mb vdbrknliu. Lyag wohi abwylvk");
}

TEST(KeySetup, EmptyPasswordOrSkipLeavesTheDecryptorAlone) {
    std::vector<uint8_t> key(16, 0x11), iv(16, 0x22), salt = FromHex(SALT);
    BlockDecryptor decryptor;
    InitDecryptor(decryptor, key.data(), iv.data());
    uint8_t block[16] = {0};
    DecryptBlocks(decryptor, block, 16);  // the chain now differs from the IV
    BlockDecryptor reference;
    InitDecryptor(reference, key.data(), iv.data());
    uint8_t referenceBlock[16] = {0};
    DecryptBlocks(reference, referenceBlock, 16);

    uint32_t before = KeyDerivationCount();
    SetPasswordKey(decryptor, "", salt.data(), false, false);
    SetPasswordKey(decryptor, nullptr, salt.data(), true, false);
    SetPasswordKey(decryptor, "secret", salt.data(), false, true);
    EXPECT_EQ(KeyDerivationCount(), before);
    EXPECT_EQ(memcmp(&decryptor.direction, &reference.direction, sizeof(uint32_t)), 0);
    EXPECT_EQ(memcmp(decryptor.chainVector, reference.chainVector, 16), 0);
    EXPECT_EQ(memcmp(decryptor.roundKeys, reference.roundKeys, sizeof(reference.roundKeys)), 0);
    EXPECT_EQ(memcmp(decryptor.key, key.data(), 16), 0);

    BlockEncryptor encryptor;
    EXPECT_FALSE(SetPasswordEncryptKey(encryptor, "", salt.data(), false));
}

// Up to 64 hashed bytes the altering mode never compresses straight from the buffer, so the
// modes agree; one unit more and they part.
TEST(KeySetup, ModesAgreeUpTo64HashedBytesOnly) {
    std::vector<uint8_t> salt = FromHex(SALT);
    EXPECT_EQ(Derive(Repeated('z', 32), nullptr, false), Derive(Repeated('z', 32), nullptr, true));
    EXPECT_FALSE(Derive(Repeated('z', 29), salt.data(), false) ==
                 Derive(Repeated('z', 29), salt.data(), true));
}

TEST(KeySetup, CacheKeepsModesAndSaltsApart) {
    std::vector<uint8_t> salt = FromHex(SALT), otherSalt = FromHex("0102030405060708");
    BlockDecryptor d;
    uint32_t start = KeyDerivationCount();
    SetPasswordKey(d, "apart", salt.data(), false, false);
    SetPasswordKey(d, "apart", salt.data(), true, false);
    SetPasswordKey(d, "apart", otherSalt.data(), true, false);
    SetPasswordKey(d, "apart", nullptr, true, false);
    EXPECT_EQ(KeyDerivationCount(), start + 4);
    SetPasswordKey(d, "apart", salt.data(), false, false);
    SetPasswordKey(d, "apart", nullptr, true, false);
    SetPasswordKey(d, "Apart", nullptr, true, false);  // case matters
    EXPECT_EQ(KeyDerivationCount(), start + 5);
}

TEST(KeySetup, CacheIsReplacedInStrictRotation) {
    std::vector<uint8_t> salt = FromHex(SALT);
    const char* passwords[] = {"rot-a", "rot-b", "rot-c", "rot-d", "rot-e"};
    BlockDecryptor d;
    for (int i = 0; i < 4; i++)
        SetPasswordKey(d, passwords[i], salt.data(), true, false);
    uint32_t start = KeyDerivationCount();
    SetPasswordKey(d, passwords[0], salt.data(), true, false);  // a hit refreshes nothing
    EXPECT_EQ(KeyDerivationCount(), start);
    SetPasswordKey(d, passwords[4], salt.data(), true, false);  // replaces the oldest, "rot-a"
    EXPECT_EQ(KeyDerivationCount(), start + 1);
    SetPasswordKey(d, passwords[3], salt.data(), true, false);
    SetPasswordKey(d, passwords[2], salt.data(), true, false);
    SetPasswordKey(d, passwords[1], salt.data(), true, false);
    EXPECT_EQ(KeyDerivationCount(), start + 1);
    SetPasswordKey(d, passwords[0], salt.data(), true, false);
    EXPECT_EQ(KeyDerivationCount(), start + 2);
}

TEST(KeySetup, OverlongPasswordIsCutAt127Units) {
    std::string longPassword(200, 'L');
    Derived cut = Derive(Repeated('L', 127), nullptr, true);
    BlockDecryptor d;
    SetPasswordKey(d, longPassword.c_str(), nullptr, true, false);
    EXPECT_EQ(StateOf(d), cut);
    EXPECT_EQ(Derive(Repeated('L', 200), nullptr, true), cut);
}

TEST(KeySetup, EncryptorFromPasswordRoundTrips) {
    std::vector<uint8_t> salt = FromHex(SALT);
    std::string text = "sixteen byte blk" "and another one!" "and a third one.";
    std::vector<uint8_t> data(text.begin(), text.end());
    BlockEncryptor encryptor;
    ASSERT_TRUE(SetPasswordEncryptKey(encryptor, "secret", salt.data(), false));
    EncryptBlocks(encryptor, data.data(), (int32_t)data.size());
    EXPECT_NE(std::string(data.begin(), data.end()), text);
    BlockDecryptor decryptor;
    SetPasswordKey(decryptor, "secret", salt.data(), false, false);
    DecryptBlocks(decryptor, data.data(), (int32_t)data.size());
    EXPECT_EQ(std::string(data.begin(), data.end()), text);
}

}  // namespace
