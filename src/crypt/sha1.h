// SHA-1 (FIPS 180-1) for the key derivation. One non-standard behaviour is kept on purpose:
// a block compressed straight from the caller's buffer is left holding the expanded message
// words unless keepHashInput is set; the derivation of older archives depends on it.
#pragma once
#include <stddef.h>
#include <stdint.h>

const int SHA1_BLOCK_SIZE = 64;
const int SHA1_DIGEST_WORDS = 5;

// A plain value: copying it takes a snapshot of the running hash.
struct Sha1Context {
    uint32_t state[SHA1_DIGEST_WORDS];
    uint32_t bitCount[2];  // [0] low word, [1] high word
    uint8_t block[SHA1_BLOCK_SIZE];
};

void Sha1Init(Sha1Context& context);
// With keepHashInput false, complete 64-byte runs of data compressed in place are altered
// (they end up holding the last sixteen expanded words W[64..79], little-endian).
void Sha1Update(Sha1Context& context, uint8_t* data, size_t length, bool keepHashInput);
// Writes the five state words (not bytes) and wipes the context.
void Sha1Final(Sha1Context& context, uint32_t digest[SHA1_DIGEST_WORDS], bool keepHashInput);

// Standard digest bytes (big-endian words) of a complete message; data is never altered.
void Sha1Digest(const void* data, size_t length, uint8_t digest[20]);
