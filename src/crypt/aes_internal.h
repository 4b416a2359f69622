// Shared between the AES files of this folder (and the crypt tests and benchmark): the
// process-wide tables and the two block-loop implementations behind DecryptBlocks and
// EncryptBlocks. Nothing outside the crypt layer needs these.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "crypt/aes.h"

// Column words are little-endian: byte 0 of a column (row 0) is the low byte.
struct AesTables {
    uint8_t sbox[256];
    uint8_t invSbox[256];
    uint8_t roundConstants[AES_ROUNDS];
    uint32_t forward[4][256];  // SubBytes + MixColumns, one table per row
    uint32_t inverse[4][256];  // InvSubBytes + InvMixColumns, one table per row
};
extern AesTables aesTables;

// Fills aesTables; BuildAesTables runs it once.
void BuildAesTableContents();

typedef uint8_t AesRoundKeys[AES_ROUNDS + 1][AES_BLOCK_SIZE];

// Standard AES-128 key expansion; with forDecryption, round keys 1 to 9 are passed through
// InvMixColumns (the equivalent inverse cipher). Tables must be built.
void ExpandAesKey(const uint8_t key[AES_KEY_SIZE], AesRoundKeys roundKeys, bool forDecryption);

// CBC over blockCount whole blocks in place; chainVector is updated.
void DecryptCbcTable(const AesRoundKeys roundKeys, uint8_t chainVector[AES_BLOCK_SIZE],
                     uint8_t* data, size_t blockCount);
void EncryptCbcTable(const AesRoundKeys roundKeys, uint8_t chainVector[AES_BLOCK_SIZE],
                     uint8_t* data, size_t blockCount);

// The AES-NI forms: callable only when AesHardwareAvailable().
void DecryptCbcHardware(const AesRoundKeys roundKeys, uint8_t chainVector[AES_BLOCK_SIZE],
                        uint8_t* data, size_t blockCount);
void EncryptCbcHardware(const AesRoundKeys roundKeys, uint8_t chainVector[AES_BLOCK_SIZE],
                        uint8_t* data, size_t blockCount);
bool DetectAesHardware();

// Lets tests and the benchmark force the table path; returns the setting now in force
// (enabling fails on processors without AES-NI).
bool UseAesHardware(bool enable);
