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

// Code page 1252 letters hash as their UTF-16 units, which is what the ANSI conversion gives
// on Windows; the narrow-text test below reaches the same key from this system's encoding.
TEST(KeySetup, Cp1252PasswordHashesAsUtf16Units) {
    const KeyVector& v = KEY_VECTORS[5];
    std::vector<uint8_t> salt = FromHex(v.salt);
    EXPECT_EQ(Derive(UnitsOf(v.cp1252Hex), salt.data(), v.keepHashInput), (Derived{v.key, v.iv}));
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

// Keys below for the keeping mode were computed apart from this code, with a textbook SHA-1
// (the keeping mode is plain SHA-1 over the repeated input).
// Up to 64 hashed bytes the altering mode never compresses straight from the buffer, so the
// modes agree; one unit more and they part.
TEST(KeySetup, ModesAgreeUpTo64HashedBytesOnly) {
    std::vector<uint8_t> salt = FromHex(SALT);
    const Derived z32Keeping = {"e131e5b2d61b89a43adf55cde8816861", "4f429586b86eb7b1b820bccd4da0b31d"};
    const Derived z29SaltKeeping = {"696c8ee6f199165c4c4bc7770b6ad2e3",
                                    "7d1e605c67a2e3058ea09bdc3c98073a"};
    EXPECT_EQ(Derive(Repeated('z', 32), nullptr, false), z32Keeping);
    Derived z29Altering = Derive(Repeated('z', 29), salt.data(), false);
    EXPECT_NE(z29Altering.key, z29SaltKeeping.key);
    EXPECT_NE(z29Altering.iv, z29SaltKeeping.iv);
}

// Entries are told apart by password (case-sensitive), salt or its absence, and SHA-1 mode;
// a hit refreshes nothing, so the fifth new pair replaces the oldest entry.
TEST(KeySetup, CacheKeysAndStrictRotation) {
    std::vector<uint8_t> salt = FromHex(SALT), otherSalt = FromHex("0102030405060708");
    struct Pair {
        const char* password;
        const uint8_t* salt;
        bool keep;
    };
    const Pair pairs[] = {{"apart", salt.data(), false}, {"apart", salt.data(), true},
                          {"apart", otherSalt.data(), true}, {"apart", nullptr, true},
                          {"Apart", nullptr, true}};
    BlockDecryptor d;
    auto derivationsFor = [&](const Pair& p) {
        uint32_t before = KeyDerivationCount();
        SetPasswordKey(d, p.password, p.salt, p.keep, false);
        return KeyDerivationCount() - before;
    };
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(derivationsFor(pairs[i]), 1u) << i;
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(derivationsFor(pairs[i]), 0u) << i;  // entry 0 is now the most recently used
    EXPECT_EQ(derivationsFor(pairs[4]), 1u);
    EXPECT_EQ(derivationsFor(pairs[3]), 0u);
    EXPECT_EQ(derivationsFor(pairs[2]), 0u);
    EXPECT_EQ(derivationsFor(pairs[1]), 0u);
    EXPECT_EQ(derivationsFor(pairs[0]), 1u);
}

TEST(KeySetup, OverlongPasswordIsCutAt127Units) {
    std::string longPassword(200, 'L');
    const Derived cut = {"db489a6e5e52b8c62e03e6bd430db41a", "74ed924b1b43fc28afd650af751e6c50"};
    BlockDecryptor d;
    SetPasswordKey(d, longPassword.c_str(), nullptr, true, false);
    EXPECT_EQ(StateOf(d), cut);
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
