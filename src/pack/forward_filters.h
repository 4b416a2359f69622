// The packer's side of the standard filters: the forward transforms whose results the decoder's
// native filters turn back into the original bytes, and the program code bytes that make the
// decoder recognize each standard filter.
#pragma once
#include <stdint.h>

// Largest block the x86 and IA-64 filters convert; larger blocks are left alone by the decoder.
const uint32_t FORWARD_INPLACE_LIMIT = 0x3C000;
// Largest block (exclusive) of the filters that write their output after the block.
const uint32_t FORWARD_SPLIT_LIMIT = 0x1E000;

// Relative call (0xE8) and, with jumpsToo, jump (0xE9) targets become absolute, in place.
// `base` is the number of entry bytes before the block (low 32 bits); the decoder gets it in
// R6. Returns false, with data partly changed, when some target has no stored form that
// decodes back to it (then send the block unfiltered).
bool ForwardX86(uint8_t* data, uint32_t size, uint32_t base, bool jumpsToo);

// IA-64 branch targets of 16-byte bundles become absolute, in place. `base` as for ForwardX86.
void ForwardIa64(uint8_t* data, uint32_t size, uint32_t base);

// Byte deltas per channel; the output holds each channel's deltas one channel after another.
// out has size bytes. Preconditions: channels >= 1, size < FORWARD_SPLIT_LIMIT.
void ForwardDelta(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out);

// 3-byte pixels: green subtracted from red and blue (from byte offset posR on, every 3 bytes),
// then per-channel prediction from the left, upper and upper-left pixels. `rowBytes` is the
// decoder's R0 (bytes per row). out has size bytes. Returns false when the parameters cannot be
// undone exactly: rowBytes not a multiple of 3 or below 6, posR > 2, size >= FORWARD_SPLIT_LIMIT.
bool ForwardRgb(const uint8_t* in, uint32_t size, uint32_t rowBytes, uint32_t posR, uint8_t* out);

// Adaptive linear prediction of 8-bit samples per channel; channels are stored one after
// another. out has size bytes. Preconditions: channels >= 1, size < FORWARD_SPLIT_LIMIT.
void ForwardAudio(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out);

// Capital letters become 2 and the lower-case letter, a 2 becomes 2, 2. out has room for
// 2 * size bytes; returns the output length (the filtered block must stay below
// FORWARD_SPLIT_LIMIT for the decoder to undo it).
uint32_t ForwardUpcase(const uint8_t* in, uint32_t size, uint8_t* out);

// Program code bytes the decoder recognizes as standard filter `type` (StandardFilterType);
// null for other types.
const uint8_t* StandardFilterCode(int type, uint32_t* size);
