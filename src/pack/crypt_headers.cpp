// Sealing block headers: salt, zero padding to whole AES blocks, encryption. The padding is
// not covered by the header CRC; the reader skips it by rounding the header size up.
#include "pack/crypt_headers.h"

#include <string.h>

#include "crypt/key_setup.h"
#include "pack/pack_report.h"
#include "platform/secure_random.h"
#include "platform/wipe.h"

static_assert(HEADER_SALT_SIZE == (size_t)SALT_SIZE, "header and key salts are the same size");
static_assert(ENTRY_SALT_SIZE == (size_t)SALT_SIZE, "entry and key salts are the same size");

bool DrawSalt(uint8_t salt[HEADER_SALT_SIZE]) {
    if (SecureRandomBytes(salt, HEADER_SALT_SIZE))
        return true;
    PackError("the system's secure random source failed; nothing can be encrypted");
    return false;
}

size_t HeaderCipher::Seal(const uint8_t* header, size_t size, uint8_t salt[HEADER_SALT_SIZE],
                          bool freshSalt, uint8_t* out) const {
    size_t sealed = SealedHeaderSize(size);
    if (size < BLOCK_HEADER_SIZE || sealed > MAX_SEALED_HEADER_SIZE)
        return 0;
    if (freshSalt && !DrawSalt(salt))
        return 0;
    BlockEncryptor encryptor;
    // Every header has its own salt; the key cache spares the derivation when one is re-sealed.
    if (!SetPasswordEncryptKey(encryptor, password, salt, keepHashInput))
        return 0;
    memcpy(out, salt, HEADER_SALT_SIZE);
    uint8_t* body = out + HEADER_SALT_SIZE;
    memcpy(body, header, size);
    memset(body + size, 0, sealed - HEADER_SALT_SIZE - size);
    EncryptBlocks(encryptor, body, (int32_t)(sealed - HEADER_SALT_SIZE));
    return sealed;
}

bool HeaderCipher::SealData(const uint8_t* data, size_t size, uint8_t salt[HEADER_SALT_SIZE],
                            std::vector<uint8_t>& out) const {
    size_t padded = (size + CRYPT_BLOCK_SIZE - 1) / CRYPT_BLOCK_SIZE * CRYPT_BLOCK_SIZE;
    if (padded > 0x7FFFFFF0u || !DrawSalt(salt))
        return false;
    BlockEncryptor encryptor;
    if (!SetPasswordEncryptKey(encryptor, password, salt, keepHashInput))
        return false;
    out.assign(padded, 0);
    if (size != 0)
        memcpy(out.data(), data, size);
    EncryptBlocks(encryptor, out.data(), (int32_t)padded);
    return true;
}
