// The AES-128 CBC decryptor and encryptor: key setup, and the choice, made once per process,
// between the AES-NI and the table-driven block loops.
#include <string.h>
#include "crypt/aes_internal.h"

namespace {

// These flags are shared by every decryptor and encryptor in the process. hardwareInUse is read on
// each DecryptBlocks and EncryptBlocks call to pick the block loop, so it has to be settled before
// the first block is processed.
bool tablesBuilt = false;
bool hardwarePresent = false;
bool hardwareInUse = false;

}  // namespace

// Only the first call does any work; later calls return at once. tablesBuilt is set last, after
// the tables are filled and the hardware is probed.
void BuildAesTables() {
    if (tablesBuilt)
        return;
    BuildAesTableContents();
    hardwarePresent = DetectAesHardware();
    hardwareInUse = hardwarePresent;
    tablesBuilt = true;
}

bool AesHardwareAvailable() {
    BuildAesTables();
    return hardwarePresent;
}

// Asking for hardware only takes effect when it is present. For example, enable true on a
// processor without AES-NI returns false, and the table loops stay in use. The return value is the
// choice now in force.
bool UseAesHardware(bool enable) {
    BuildAesTables();
    hardwareInUse = enable && hardwarePresent;
    return hardwareInUse;
}

// ======== Decryption

BlockDecryptor::BlockDecryptor() : direction(AES_DIRECTION_DECRYPT) {
    // The state is zeroed here and stays zero until InitDecryptor sets the key and IV.
    BuildAesTables();
    memset(chainVector, 0, sizeof(chainVector));
    memset(roundKeys, 0, sizeof(roundKeys));
    memset(key, 0, sizeof(key));
    memset(iv, 0, sizeof(iv));
}

BlockDecryptor::~BlockDecryptor() {
    WipeMemory(chainVector, sizeof(chainVector));
    WipeMemory(roundKeys, sizeof(roundKeys));
    WipeMemory(key, sizeof(key));
    WipeMemory(iv, sizeof(iv));
}

void InitDecryptor(BlockDecryptor& decryptor, const uint8_t key[AES_KEY_SIZE],
                   const uint8_t iv[AES_BLOCK_SIZE]) {
    BuildAesTables();
    decryptor.direction = AES_DIRECTION_DECRYPT;
    memmove(decryptor.key, key, AES_KEY_SIZE);
    memmove(decryptor.iv, iv, AES_BLOCK_SIZE);
    // The chain starts from a copy of the IV, so the iv field keeps the original while chainVector
    // advances block by block.
    memcpy(decryptor.chainVector, decryptor.iv, AES_BLOCK_SIZE);
    ExpandAesKey(decryptor.key, decryptor.roundKeys, true);
}

int32_t DecryptBlocks(BlockDecryptor& decryptor, uint8_t* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    // For example, size 40 gives 2 blocks and returns 32, leaving the last 8 bytes unchanged. A
    // size of 15 gives 0 blocks and changes nothing.
    size_t blockCount = (size_t)size / AES_BLOCK_SIZE;
    if (blockCount == 0)
        return 0;
    if (hardwareInUse)
        DecryptCbcHardware(decryptor.roundKeys, decryptor.chainVector, buffer, blockCount);
    else
        DecryptCbcTable(decryptor.roundKeys, decryptor.chainVector, buffer, blockCount);
    return (int32_t)(blockCount * AES_BLOCK_SIZE);
}

// ======== Encryption

BlockEncryptor::BlockEncryptor() : direction(AES_DIRECTION_ENCRYPT) {
    BuildAesTables();
    memset(chainVector, 0, sizeof(chainVector));
    memset(roundKeys, 0, sizeof(roundKeys));
}

BlockEncryptor::~BlockEncryptor() {
    WipeMemory(chainVector, sizeof(chainVector));
    WipeMemory(roundKeys, sizeof(roundKeys));
}

void InitEncryptor(BlockEncryptor& encryptor, const uint8_t key[AES_KEY_SIZE],
                   const uint8_t iv[AES_BLOCK_SIZE]) {
    BuildAesTables();
    encryptor.direction = AES_DIRECTION_ENCRYPT;
    // Unlike the decryptor, this one keeps no copy of the key or IV. Only the chain and the round
    // keys, expanded in forward form, are stored.
    memmove(encryptor.chainVector, iv, AES_BLOCK_SIZE);
    ExpandAesKey(key, encryptor.roundKeys, false);
}

int32_t EncryptBlocks(BlockEncryptor& encryptor, uint8_t* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    size_t blockCount = (size_t)size / AES_BLOCK_SIZE;
    if (blockCount == 0)
        return 0;
    if (hardwareInUse)
        EncryptCbcHardware(encryptor.roundKeys, encryptor.chainVector, buffer, blockCount);
    else
        EncryptCbcTable(encryptor.roundKeys, encryptor.chainVector, buffer, blockCount);
    return (int32_t)(blockCount * AES_BLOCK_SIZE);
}
