// Encrypting the packed bytes of an entry as they stream out of its encoder. Nothing but whole
// encrypted blocks leaves the sink, and the plain bytes it held are wiped afterwards.
#include "pack/crypt_entry_encoder.h"

#include <string.h>

#include "crypt/key_setup.h"
#include "pack/crypt_headers.h"
#include "platform/wipe.h"

static_assert(CRYPT_BLOCK_SIZE == (size_t)AES_BLOCK_SIZE, "the format's unit is the AES block");

EncryptingSink::~EncryptingSink() {
    WipeMemory(pending, sizeof pending);
}

bool EncryptingSink::Start(const char* password, const uint8_t salt[ENTRY_SALT_SIZE],
                           bool keepHashInput) {
    WipeMemory(pending, pendingSize);
    pendingSize = 0;
    return SetPasswordEncryptKey(encryptor, password, salt, keepHashInput);
}

bool EncryptingSink::Drain(size_t size) {
    EncryptBlocks(encryptor, pending, (int32_t)size);
    bool ok = out != nullptr && out->WritePacked(pending, size);
    memmove(pending, pending + size, pendingSize - size);
    pendingSize -= size;
    WipeMemory(pending + pendingSize, size);
    return ok;
}

bool EncryptingSink::WritePacked(const uint8_t* data, size_t size) {
    while (size > 0) {
        size_t room = CAPACITY - pendingSize;
        size_t take = size < room ? size : room;
        memcpy(pending + pendingSize, data, take);
        pendingSize += take;
        data += take;
        size -= take;
        if (pendingSize == CAPACITY && !Drain(CAPACITY))
            return false;
    }
    return true;
}

bool EncryptingSink::Finish() {
    size_t padded = (pendingSize + CRYPT_BLOCK_SIZE - 1) / CRYPT_BLOCK_SIZE * CRYPT_BLOCK_SIZE;
    memset(pending + pendingSize, 0, padded - pendingSize);
    pendingSize = padded;
    return padded == 0 || Drain(padded);
}

uint8_t EncryptingEncoder::UnpackVersion() const {
    uint8_t version = inner->UnpackVersion();
    return version > cryptVersion ? version : cryptVersion;
}

bool EncryptingEncoder::BeginEntry(bool solid) {
    // A fresh salt for every entry, so no two entries share a key and IV.
    if (!DrawSalt(salt))
        return false;
    return sink.Start(password, salt, UnpackVersion() >= UNPACK_VERSION_36) && inner->BeginEntry(solid);
}

bool EncryptingEncoder::Encode(const uint8_t* data, size_t size, PackedSink& out) {
    sink.SetTarget(&out);
    return inner->Encode(data, size, sink);
}

bool EncryptingEncoder::FinishEntry(PackedSink& out) {
    sink.SetTarget(&out);
    return inner->FinishEntry(sink) && sink.Finish();
}
