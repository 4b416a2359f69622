// Shared by the SHA-1 files of this folder (and the crypt tests and benchmark): the two block
// compressors behind Sha1Update and the switch between them. Nothing outside the crypt layer
// needs these.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "crypt/sha1.h"

// Compresses blockCount consecutive 64-byte blocks into state. With alter set, each block is
// left holding its last sixteen expanded words W[64..79], little-endian (the in-place form the
// derivation of older archives depends on); without it the blocks are only read.
void Sha1CompressPortable(uint32_t state[SHA1_DIGEST_WORDS], uint8_t* blocks, size_t blockCount,
                          bool alter);
// The same with the processor's SHA instructions: callable only when Sha1HardwareAvailable().
void Sha1CompressHardware(uint32_t state[SHA1_DIGEST_WORDS], uint8_t* blocks, size_t blockCount,
                          bool alter);
bool DetectSha1Hardware();

bool Sha1HardwareAvailable();
// Lets tests and the benchmark force the portable path; returns the setting now in force
// (enabling fails on processors without the SHA instructions).
bool UseSha1Hardware(bool enable);
