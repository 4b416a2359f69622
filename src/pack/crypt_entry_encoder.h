// Encrypted entries: wraps any entry encoder so that its packed bytes are encrypted (AES-128,
// CBC, with a key from the password and a fresh salt per entry) on their way to the archive.
// The packed size grows to whole 16-byte blocks; the extractor reads only what it needs.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "archive/format.h"
#include "crypt/aes.h"
#include "pack/entry_encoder.h"

// Collects packed bytes, encrypts them in whole blocks and passes them on.
class EncryptingSink : public PackedSink {
public:
    EncryptingSink() {}
    ~EncryptingSink() override;
    EncryptingSink(const EncryptingSink&) = delete;
    EncryptingSink& operator=(const EncryptingSink&) = delete;

    // Starts a new entry with a fresh chain; false for an empty password.
    bool Start(const char* password, const uint8_t salt[ENTRY_SALT_SIZE], bool keepHashInput);
    // Where the encrypted bytes go until the next call.
    void SetTarget(PackedSink* target) { out = target; }
    bool WritePacked(const uint8_t* data, size_t size) override;
    // Pads the last block with zeros and passes it on.
    bool Finish();

private:
    bool Drain(size_t size);

    static const size_t CAPACITY = 1 << 16;  // a multiple of the block size
    BlockEncryptor encryptor;
    PackedSink* out = nullptr;
    uint8_t pending[CAPACITY];
    size_t pendingSize = 0;
};

class EncryptingEncoder : public EntryEncoder {
public:
    // password: owned by the caller, alive as long as this object. cryptVersion: 29 or 36;
    // entries get at least this unpack version, which also picks the key's hashing mode.
    EncryptingEncoder(std::unique_ptr<EntryEncoder> inner, const char* password, uint8_t cryptVersion)
        : inner(std::move(inner)), password(password), cryptVersion(cryptVersion) {}

    uint8_t Method() const override { return inner->Method(); }
    uint8_t UnpackVersion() const override;
    bool SupportsSolid() const override { return inner->SupportsSolid(); }
    bool BeginEntry(bool solid) override;
    bool Encode(const uint8_t* data, size_t size, PackedSink& out) override;
    bool FinishEntry(PackedSink& out) override;
    const uint8_t* EntrySalt() const override { return salt; }

private:
    std::unique_ptr<EntryEncoder> inner;
    const char* password;
    uint8_t cryptVersion;
    uint8_t salt[ENTRY_SALT_SIZE] = {};
    EncryptingSink sink;
};
