// Huffman code lengths limited to a maximum length, and the canonical codes the decoder derives
// from them (shorter codes first, equal lengths in symbol order). The LZ encoder builds its four
// symbol tables and the table of code-length codes with these.
#pragma once
#include <stdint.h>

const int MAX_HUFFMAN_SYMBOLS = 320;
const int MAX_CODE_LENGTH = 15;

// Code lengths for count symbols with the given frequencies: 0 for symbols of frequency 0,
// otherwise 1..maxBits, chosen to minimise the sum of frequency times length (an optimal
// length-limited code, so the Kraft sum is exactly 1 when two or more symbols are used). A
// single used symbol gets length 1.
// Preconditions: count <= MAX_HUFFMAN_SYMBOLS, 1 <= maxBits <= MAX_CODE_LENGTH, and the number
// of used symbols is at most 2^maxBits.
void BuildCodeLengths(const uint32_t* freqs, int count, int maxBits, uint8_t* lengths);

// The least total of frequency times code length that any prefix code for these frequencies
// reaches: the unlimited Huffman code's (a lone used symbol needs one bit a use). No lengths
// BuildCodeLengths gives can cost less, so it bounds their cost cheaply from below.
// Precondition: count <= MAX_HUFFMAN_SYMBOLS.
uint64_t LeastCodedBits(const uint32_t* freqs, int count);

// The canonical code of every symbol with a non-zero length (0 for the others), right-aligned
// in codes[i]. Precondition: lengths satisfy the Kraft inequality, all at most 15.
void BuildCanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes);
