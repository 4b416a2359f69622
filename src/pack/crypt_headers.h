// Encrypted block headers: with the headers encrypted, every block after the main header is
// stored as an 8-byte salt followed by the header encrypted (AES-128, CBC) in whole 16-byte
// units, so names, sizes and times stay hidden without the password.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "archive/format.h"
#include "pack/header_encoder.h"

// What a header of size bytes occupies once sealed.
inline size_t SealedHeaderSize(size_t size) {
    return HEADER_SALT_SIZE + (size + CRYPT_BLOCK_SIZE - 1) / CRYPT_BLOCK_SIZE * CRYPT_BLOCK_SIZE;
}
const size_t MAX_SEALED_HEADER_SIZE = HEADER_SALT_SIZE + (MAX_ENTRY_HEADER_SIZE + 15) / 16 * 16;

class HeaderCipher {
public:
    // password: zero-terminated, owned by the caller and alive as long as this object.
    // keepHashInput: the hashing mode of the archive's encryption version (36 and later).
    HeaderCipher(const char* password, bool keepHashInput)
        : password(password), keepHashInput(keepHashInput) {}

    // Writes the stored form of a header (SealedHeaderSize(size) bytes, at most
    // MAX_SEALED_HEADER_SIZE) to out. With freshSalt a new salt is drawn into salt; without it
    // the salt given is used again, so a header re-encoded with its final sizes keeps its key.
    // Returns the bytes written; 0 when size is out of range or the random source failed.
    size_t Seal(const uint8_t* header, size_t size, uint8_t salt[HEADER_SALT_SIZE], bool freshSalt,
                uint8_t* out) const;

    // The data of a block whose header is sealed (the archive comment): encrypted with a
    // fresh salt, padded with zeros to whole blocks. False when the random source failed.
    bool SealData(const uint8_t* data, size_t size, uint8_t salt[HEADER_SALT_SIZE],
                  std::vector<uint8_t>& out) const;

private:
    const char* password;
    bool keepHashInput;
};

// Draws an 8-byte salt from the system's secure source; on failure reports it once as a zep
// error and returns false.
bool DrawSalt(uint8_t salt[HEADER_SALT_SIZE]);
