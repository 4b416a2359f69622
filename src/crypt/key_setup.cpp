// Password to AES key and IV: 262144 rounds of SHA-1 over the password's UTF-16 bytes, the
// salt and a round counter, with IV bytes sampled along the way; plus the four-entry cache
// that is replaced in strict rotation.
#include <string.h>
#include "crypt/key_setup.h"
#include "crypt/sha1.h"
#include "platform/charset.h"

namespace {

const int CACHE_PASSWORD_SIZE = 128;
const int HASH_INPUT_CAPACITY = 2 * PASSWORD_UNITS_MAX + SALT_SIZE;

struct KeyCacheEntry {
    uint8_t key[AES_KEY_SIZE];
    uint8_t iv[AES_BLOCK_SIZE];
    char password[CACHE_PASSWORD_SIZE];
    bool hasSalt;
    uint8_t salt[SALT_SIZE];
    bool keepHashInput;
};

struct KeyCache {
    KeyCacheEntry entries[KEY_CACHE_SLOTS];
    int nextSlot;
};

// Process-wide, zero-initialised: an empty password never reaches a lookup, so empty
// entries never match.
KeyCache keyCache;
uint32_t derivationCount = 0;

const KeyCacheEntry* FindCached(const char* password, const uint8_t* salt, bool keepHashInput) {
    for (int i = 0; i < KEY_CACHE_SLOTS; i++) {
        const KeyCacheEntry& e = keyCache.entries[i];
        if (strcmp(e.password, password) != 0 || e.keepHashInput != keepHashInput)
            continue;
        if (salt == nullptr ? !e.hasSalt : e.hasSalt && memcmp(e.salt, salt, SALT_SIZE) == 0)
            return &e;
    }
    return nullptr;
}

void StoreCached(const char* password, const uint8_t* salt, bool keepHashInput,
                 const uint8_t key[AES_KEY_SIZE], const uint8_t iv[AES_BLOCK_SIZE]) {
    KeyCacheEntry& e = keyCache.entries[keyCache.nextSlot];
    WipeMemory(&e, sizeof(e));
    memcpy(e.password, password, strlen(password) + 1);
    e.hasSalt = salt != nullptr;
    if (salt != nullptr)
        memcpy(e.salt, salt, SALT_SIZE);
    e.keepHashInput = keepHashInput;
    memcpy(e.key, key, AES_KEY_SIZE);
    memcpy(e.iv, iv, AES_BLOCK_SIZE);
    keyCache.nextSlot = (keyCache.nextSlot + 1) % KEY_CACHE_SLOTS;
}

// Cache lookup, else derivation and a new cache entry. False for an empty password.
bool ObtainKey(const char* password, const uint8_t* salt, bool keepHashInput,
               uint8_t key[AES_KEY_SIZE], uint8_t iv[AES_BLOCK_SIZE]) {
    if (password == nullptr || password[0] == 0)
        return false;
    // A password too long for an entry is derived every time rather than cut for the
    // comparison (two such passwords could otherwise share an entry wrongly).
    bool cacheable = strlen(password) < (size_t)CACHE_PASSWORD_SIZE;
    const KeyCacheEntry* hit = cacheable ? FindCached(password, salt, keepHashInput) : nullptr;
    if (hit != nullptr) {
        memcpy(key, hit->key, AES_KEY_SIZE);
        memcpy(iv, hit->iv, AES_BLOCK_SIZE);
        return true;
    }
    // At most 127 units reach the hash; longer text is cut there (a conversion that does not
    // fit leaves what fitted), the same way on the packing and the extracting side.
    wchar16 units[PASSWORD_UNITS_MAX + 2];
    memset(units, 0, sizeof(units));
    AnsiToWide(password, units, PASSWORD_UNITS_MAX + 1);
    units[PASSWORD_UNITS_MAX] = 0;
    size_t count = 0;
    while (units[count] != 0)
        count++;
    uint16_t raw[PASSWORD_UNITS_MAX];
    for (size_t i = 0; i < count; i++)
        raw[i] = (uint16_t)units[i];
    DeriveKeyFromUnits(raw, count, salt, keepHashInput, key, iv);
    derivationCount++;
    WipeMemory(units, sizeof(units));
    WipeMemory(raw, sizeof(raw));
    if (cacheable)
        StoreCached(password, salt, keepHashInput, key, iv);
    return true;
}

}  // namespace

void DeriveKeyFromUnits(const uint16_t* units, size_t unitCount, const uint8_t* salt,
                        bool keepHashInput, uint8_t key[AES_KEY_SIZE], uint8_t iv[AES_BLOCK_SIZE]) {
    if (unitCount > (size_t)PASSWORD_UNITS_MAX)
        unitCount = PASSWORD_UNITS_MAX;
    // The hash input: UTF-16 units low byte first, then the salt. Without keepHashInput the
    // rounds alter it in place and later rounds hash it as altered, so it stays one buffer.
    // Three spare bytes behind it take the round counter (see below).
    uint8_t input[HASH_INPUT_CAPACITY + 3];
    size_t inputSize = 0;
    for (size_t i = 0; i < unitCount; i++) {
        input[inputSize++] = (uint8_t)units[i];
        input[inputSize++] = (uint8_t)(units[i] >> 8);
    }
    if (salt != nullptr) {
        memcpy(input + inputSize, salt, SALT_SIZE);
        inputSize += SALT_SIZE;
    }

    Sha1Context context;
    Sha1Init(context);
    uint32_t digest[SHA1_DIGEST_WORDS];
    // The input and the counter are two updates. One update of both side by side hashes the
    // same bytes and costs half the calls, and it alters nothing either when the mode keeps
    // the input or when both together fit one block (no run is then compressed in place).
    // Otherwise the split decides which bytes get altered, so it stays.
    bool joined = keepHashInput || inputSize + 3 <= (size_t)SHA1_BLOCK_SIZE;
    uint8_t* counter = input + inputSize;
    for (int i = 0; i < KDF_ROUNDS; i++) {
        counter[0] = (uint8_t)i;
        counter[1] = (uint8_t)(i >> 8);
        counter[2] = (uint8_t)(i >> 16);
        if (joined) {
            Sha1Update(context, input, inputSize + 3, keepHashInput);
        } else {
            Sha1Update(context, input, inputSize, keepHashInput);
            Sha1Update(context, counter, 3, keepHashInput);
        }
        if (i % IV_STEP == 0) {
            Sha1Context snapshot = context;
            Sha1Final(snapshot, digest, keepHashInput);
            iv[i / IV_STEP] = (uint8_t)digest[4];
        }
    }
    Sha1Final(context, digest, keepHashInput);
    for (int w = 0; w < 4; w++)
        for (int b = 0; b < 4; b++)
            key[4 * w + b] = (uint8_t)(digest[w] >> (8 * b));
    WipeMemory(input, sizeof(input));
    WipeMemory(digest, sizeof(digest));
}

uint32_t KeyDerivationCount() {
    return derivationCount;
}

void SetPasswordKey(BlockDecryptor& decryptor, const char* password, const uint8_t* salt,
                    bool keepHashInput, bool skip) {
    if (skip)
        return;
    uint8_t key[AES_KEY_SIZE];
    uint8_t iv[AES_BLOCK_SIZE];
    if (ObtainKey(password, salt, keepHashInput, key, iv))
        InitDecryptor(decryptor, key, iv);
    WipeMemory(key, sizeof(key));
    WipeMemory(iv, sizeof(iv));
}

bool SetPasswordEncryptKey(BlockEncryptor& encryptor, const char* password, const uint8_t* salt,
                           bool keepHashInput) {
    uint8_t key[AES_KEY_SIZE];
    uint8_t iv[AES_BLOCK_SIZE];
    bool done = ObtainKey(password, salt, keepHashInput, key, iv);
    if (done)
        InitEncryptor(encryptor, key, iv);
    WipeMemory(key, sizeof(key));
    WipeMemory(iv, sizeof(iv));
    return done;
}

void ClearKeyCache() {
    WipeMemory(&keyCache, sizeof keyCache);
}
