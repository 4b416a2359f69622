// Encrypted entries in the packer: the sink that encrypts packed bytes in whole blocks however
// they arrive, and the encoder wrapper that gives every entry its own salt and version.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "crypt/key_setup.h"
#include "pack/crypt_entry_encoder.h"
#include "pack/lz_encoder.h"
#include "unpack/lz_decoder.h"
#include "unpack/unpack_io.h"

namespace {

typedef std::vector<uint8_t> Bytes;

const char PASSWORD[] = "secret";
const uint8_t SALT[ENTRY_SALT_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8};

class CollectingSink : public PackedSink {
public:
    bool WritePacked(const uint8_t* data, size_t size) override {
        writes.push_back(size);
        bytes.insert(bytes.end(), data, data + size);
        return !failNext;
    }
    Bytes bytes;
    std::vector<size_t> writes;
    bool failNext = false;
};

Bytes Pattern(size_t size) {
    Bytes b(size);
    for (size_t i = 0; i < size; i++)
        b[i] = (uint8_t)(i * 7 + (i >> 8));
    return b;
}

Bytes Decrypted(const Bytes& data, const uint8_t* salt, bool keepHashInput) {
    BlockDecryptor decryptor;
    SetPasswordKey(decryptor, PASSWORD, salt, keepHashInput, false);
    Bytes plain = data;
    DecryptBlocks(decryptor, plain.data(), (int32_t)plain.size());
    return plain;
}

}  // namespace

// However the encoder splits its output, what leaves the sink is whole blocks that decrypt to
// the input followed by zero padding, with one chain over the whole entry.
TEST(EncryptingSinkTest, AnySplitGivesWholeBlocksOfOneChain) {
    struct Case {
        size_t total;
        size_t piece;
    };
    const Case cases[] = {{1, 1}, {15, 4}, {16, 16}, {17, 5}, {100, 33}, {65536 + 3, 4096}, {200000, 65537}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "total " << c.total << " piece " << c.piece);
        Bytes input = Pattern(c.total);
        EncryptingSink sink;
        CollectingSink out;
        ASSERT_TRUE(sink.Start(PASSWORD, SALT, false));
        sink.SetTarget(&out);
        for (size_t at = 0; at < c.total; at += c.piece)
            ASSERT_TRUE(sink.WritePacked(input.data() + at, std::min(c.piece, c.total - at)));
        ASSERT_TRUE(sink.Finish());
        for (size_t w : out.writes)
            EXPECT_EQ(w % CRYPT_BLOCK_SIZE, 0u);
        size_t padded = (c.total + 15) / 16 * 16;
        ASSERT_EQ(out.bytes.size(), padded);
        Bytes plain = Decrypted(out.bytes, SALT, false);
        EXPECT_TRUE(std::equal(input.begin(), input.end(), plain.begin()));
        for (size_t i = c.total; i < padded; i++)
            EXPECT_EQ(plain[i], 0) << "padding byte " << i;
    }
}

TEST(EncryptingSinkTest, EmptyEntryWritesNothingAndRefusesNoPassword) {
    EncryptingSink sink;
    CollectingSink out;
    ASSERT_TRUE(sink.Start(PASSWORD, SALT, false));
    sink.SetTarget(&out);
    EXPECT_TRUE(sink.Finish());
    EXPECT_TRUE(out.bytes.empty());
    EXPECT_FALSE(sink.Start("", SALT, false));
}

TEST(EncryptingSinkTest, TargetFailureIsReported) {
    EncryptingSink sink;
    CollectingSink out;
    out.failNext = true;
    ASSERT_TRUE(sink.Start(PASSWORD, SALT, false));
    sink.SetTarget(&out);
    Bytes input = Pattern(10);
    ASSERT_TRUE(sink.WritePacked(input.data(), input.size()));  // still held
    EXPECT_FALSE(sink.Finish());
}

// A stand-in for a packing method: passes bytes through and counts its calls.
class PassThrough : public EntryEncoder {
public:
    explicit PassThrough(uint8_t version) : version(version) {}
    uint8_t Method() const override { return METHOD_NORMAL; }
    uint8_t UnpackVersion() const override { return version; }
    bool SupportsSolid() const override { return true; }
    bool BeginEntry(bool s) override {
        lastSolid = s;
        return true;
    }
    bool Encode(const uint8_t* data, size_t size, PackedSink& out) override {
        return out.WritePacked(data, size);
    }
    bool FinishEntry(PackedSink& out) override {
        const uint8_t tail[3] = {0xAA, 0xBB, 0xCC};  // what a method flushes at the end
        return out.WritePacked(tail, sizeof tail);
    }
    uint8_t version;
    bool lastSolid = false;
};

TEST(EncryptingEncoderTest, EveryEntryHasItsOwnSaltAndItsBytesDecrypt) {
    PassThrough* inner = new PassThrough(UNPACK_VERSION_29);
    EncryptingEncoder encoder(std::unique_ptr<EntryEncoder>(inner), PASSWORD, UNPACK_VERSION_29);
    EXPECT_EQ(encoder.Method(), METHOD_NORMAL);
    EXPECT_TRUE(encoder.SupportsSolid());

    Bytes salts[2];
    Bytes input = Pattern(40);
    for (int entry = 0; entry < 2; entry++) {
        CollectingSink out;
        ASSERT_TRUE(encoder.BeginEntry(entry == 1));
        EXPECT_EQ(inner->lastSolid, entry == 1);
        ASSERT_NE(encoder.EntrySalt(), nullptr);
        salts[entry].assign(encoder.EntrySalt(), encoder.EntrySalt() + ENTRY_SALT_SIZE);
        ASSERT_TRUE(encoder.Encode(input.data(), input.size(), out));
        ASSERT_TRUE(encoder.FinishEntry(out));
        ASSERT_EQ(out.bytes.size(), 48u);  // 40 + 3 bytes of tail, padded
        Bytes plain = Decrypted(out.bytes, salts[entry].data(), false);
        EXPECT_TRUE(std::equal(input.begin(), input.end(), plain.begin()));
        EXPECT_EQ(plain[40], 0xAA);
        EXPECT_EQ(plain[42], 0xCC);
    }
    EXPECT_NE(salts[0], salts[1]);
}

// The version of the entries decides the hashing mode of their keys: with 36 the key must be
// the one of the later mode, which a long password tells apart from the earlier one.
TEST(EncryptingEncoderTest, VersionPicksTheHashingMode) {
    const char longPassword[] = "longer than 28 characters: modes differ";
    struct Case {
        uint8_t inner, crypt, expected;
    };
    const Case cases[] = {{29, 29, 29}, {29, 36, 36}, {36, 29, 36}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "inner " << (int)c.inner << " crypt " << (int)c.crypt);
        EncryptingEncoder encoder(std::unique_ptr<EntryEncoder>(new PassThrough(c.inner)), longPassword,
                                  c.crypt);
        EXPECT_EQ(encoder.UnpackVersion(), c.expected);
        if (c.inner != 29 || c.crypt != 36)
            continue;  // one derivation pair is enough to show the mode
        CollectingSink out;
        ASSERT_TRUE(encoder.BeginEntry(false));
        ASSERT_TRUE(encoder.FinishEntry(out));  // just the 3-byte tail
        BlockDecryptor right, wrong;
        SetPasswordKey(right, longPassword, encoder.EntrySalt(), true, false);
        SetPasswordKey(wrong, longPassword, encoder.EntrySalt(), false, false);
        Bytes a = out.bytes, b = out.bytes;
        DecryptBlocks(right, a.data(), 16);
        DecryptBlocks(wrong, b.data(), 16);
        EXPECT_EQ(a[0], 0xAA);
        EXPECT_EQ(a[2], 0xCC);
        EXPECT_NE(Bytes(a.begin(), a.begin() + 3), Bytes(b.begin(), b.begin() + 3));
    }
}

namespace {

// The LZ encoder behind the entry-encoder seam, as zep create will use it.
class LzEntryEncoder : public EntryEncoder {
public:
    bool Init() { return lz.Init(1); }
    uint8_t Method() const override { return METHOD_NORMAL; }
    uint8_t UnpackVersion() const override { return UNPACK_VERSION_29; }
    bool SupportsSolid() const override { return true; }
    bool BeginEntry(bool solid) override {
        lz.StartEntry(solid);
        return true;
    }
    bool Encode(const uint8_t* data, size_t size, PackedSink& out) override { return lz.Feed(data, size, &out); }
    bool FinishEntry(PackedSink& out) override { return lz.FinishEntry(&out); }
    LzEncoder lz;
};

}  // namespace

// A solid LZ group with every entry encrypted on its own: after decryption each entry's data,
// zero padding included, decodes in turn with the state the previous entries left.
TEST(EncryptingEncoderTest, SolidLzGroupDecodesThroughThePadding) {
    LzEntryEncoder* lz = new LzEntryEncoder();
    ASSERT_TRUE(lz->Init());
    EncryptingEncoder encoder(std::unique_ptr<EntryEncoder>(lz), PASSWORD, UNPACK_VERSION_29);
    MemoryUnpackIo io(nullptr, 0, nullptr, 0);
    LzDecoder decoder(&io);
    decoder.AttachWindow(nullptr);
    Bytes shared = Pattern(3000);
    for (int entry = 0; entry < 3; entry++) {
        SCOPED_TRACE(testing::Message() << "entry " << entry);
        Bytes data = shared;  // later entries repeat earlier ones: matches reach back into them
        data.resize(2000 + 777 * entry, (uint8_t)entry);
        CollectingSink out;
        ASSERT_TRUE(encoder.BeginEntry(entry > 0));
        ASSERT_TRUE(encoder.Encode(data.data(), data.size(), out));
        ASSERT_TRUE(encoder.FinishEntry(out));
        ASSERT_EQ(out.bytes.size() % CRYPT_BLOCK_SIZE, 0u);
        Bytes packed = Decrypted(out.bytes, encoder.EntrySalt(), false);

        Bytes unpacked(data.size());
        io.packed = packed.data();
        io.packedSize = packed.size();
        io.packedPos = 0;
        io.output = unpacked.data();
        io.outputCapacity = unpacked.size();
        io.outputSize = 0;
        decoder.outputLimit = (int64_t)data.size();  // as the extraction sets it: the entry's size
        decoder.Unpack(UNPACK_VERSION_29, entry > 0);
        EXPECT_EQ(io.outputSize, data.size());
        EXPECT_EQ(unpacked, data);
    }
}
