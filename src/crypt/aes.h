// AES-128 in CBC mode: the decryptor that readers of encrypted headers and file data own, and
// the encryptor the packer uses. Table-driven, with an AES-NI path picked once at run time on
// processors that have it (same results either way).
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "platform/wipe.h"

const int AES_BLOCK_SIZE = 16;
const int AES_KEY_SIZE = 16;
const int AES_ROUNDS = 10;
const uint32_t AES_DIRECTION_DECRYPT = 1;
const uint32_t AES_DIRECTION_ENCRYPT = 0;

// Builds the process-wide tables (S-boxes, round constants, combined round tables) and picks
// the implementation. Idempotent; every constructor below calls it.
void BuildAesTables();

// Decryption state of one reader. Round keys are kept in the equivalent-inverse-cipher form
// (round keys 1 to 9 passed through InvMixColumns), which both implementations use as is.
class BlockDecryptor {
public:
    BlockDecryptor();
    ~BlockDecryptor();  // wipes the key material
    BlockDecryptor(const BlockDecryptor&) = delete;
    BlockDecryptor& operator=(const BlockDecryptor&) = delete;

    uint32_t direction;
    uint8_t chainVector[AES_BLOCK_SIZE];  // previous ciphertext block, the IV before the first
    alignas(16) uint8_t roundKeys[AES_ROUNDS + 1][AES_BLOCK_SIZE];
    uint8_t key[AES_KEY_SIZE];
    uint8_t iv[AES_BLOCK_SIZE];
};

// Sets the key and IV; the chain restarts from the IV.
void InitDecryptor(BlockDecryptor& decryptor, const uint8_t key[AES_KEY_SIZE],
                   const uint8_t iv[AES_BLOCK_SIZE]);

// Decrypts size / 16 whole blocks of buffer in place, continuing the chain of earlier calls.
// A trailing partial block is left untouched. Returns the bytes decrypted; 0 (and no change)
// for a null buffer or a size of 0 or less.
int32_t DecryptBlocks(BlockDecryptor& decryptor, uint8_t* buffer, int32_t size);

// Encryption state for the packer: the exact inverse of BlockDecryptor.
class BlockEncryptor {
public:
    BlockEncryptor();
    ~BlockEncryptor();  // wipes the key material
    BlockEncryptor(const BlockEncryptor&) = delete;
    BlockEncryptor& operator=(const BlockEncryptor&) = delete;

    uint32_t direction;
    uint8_t chainVector[AES_BLOCK_SIZE];  // previous ciphertext block, the IV before the first
    alignas(16) uint8_t roundKeys[AES_ROUNDS + 1][AES_BLOCK_SIZE];
};

void InitEncryptor(BlockEncryptor& encryptor, const uint8_t key[AES_KEY_SIZE],
                   const uint8_t iv[AES_BLOCK_SIZE]);

// Encrypts size / 16 whole blocks in place, continuing the chain; same contract as
// DecryptBlocks. Callers pad the data to a multiple of 16 themselves.
int32_t EncryptBlocks(BlockEncryptor& encryptor, uint8_t* buffer, int32_t size);

// True when the processor has AES-NI and the build can use it.
bool AesHardwareAvailable();
