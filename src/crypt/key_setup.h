// Password to AES key and IV: an iterated SHA-1 over the UTF-16 form of the password and
// the salt, with a small process-wide cache so a password and salt met again cost nothing.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "crypt/aes.h"

const int SALT_SIZE = 8;
const int KDF_ROUNDS = 0x40000;
const int IV_STEP = 0x4000;
const int KEY_CACHE_SLOTS = 4;
const int PASSWORD_UNITS_MAX = 127;  // UTF-16 units hashed at most (longer input is cut)

// Derives (or finds in the cache) the key and IV for password and salt and initialises the
// decryptor with them; the chain restarts from the IV on every call, also on a cache hit.
// password: narrow text in the ANSI code page (UTF-8 on POSIX), zero-terminated.
// salt: SALT_SIZE bytes, or null for entries without one.
// keepHashInput: true for version 36 and later (SHA-1 never alters the hashed buffer).
// An empty or null password, or skip, leaves the decryptor unchanged.
void SetPasswordKey(BlockDecryptor& decryptor, const char* password, const uint8_t* salt,
                    bool keepHashInput, bool skip);

// The packer's side of the same derivation (same cache): initialises an encryptor.
// Returns false, leaving the encryptor unchanged, for an empty or null password.
bool SetPasswordEncryptKey(BlockEncryptor& encryptor, const char* password, const uint8_t* salt,
                           bool keepHashInput);

// The bare derivation, without the cache, from the password's UTF-16 units (at most
// PASSWORD_UNITS_MAX are used). Exposed for tests and benchmarks.
void DeriveKeyFromUnits(const uint16_t* units, size_t unitCount, const uint8_t* salt,
                        bool keepHashInput, uint8_t key[AES_KEY_SIZE], uint8_t iv[AES_BLOCK_SIZE]);

// Derivations run by SetPasswordKey and SetPasswordEncryptKey so far (cache misses); lets
// tests and diagnostics see the cache at work without looking inside it.
uint32_t KeyDerivationCount();

// Wipes every cached password, key and IV; the run calls it when it ends.
void ClearKeyCache();
