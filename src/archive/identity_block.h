// The identity block zep create puts between the Linux module and its archive: the version
// fields the installer's author gave (--version-info), which the module's --version and --help
// show. Layout: the mark, a 16-bit little-endian text size, then "Key=Value\n" lines in UTF-8.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

const size_t IDENTITY_MARK_SIZE = 12;
const size_t IDENTITY_SIZE_FIELD = 2;
// Kept masked for the same reason as the archive marker: the module must not find the mark
// in its own code.
const uint8_t IDENTITY_MARK_MASK = 0x5C;
const uint8_t MASKED_IDENTITY_MARK[IDENTITY_MARK_SIZE] = {
    '*' ^ 0x5C, '*' ^ 0x5C, 'i' ^ 0x5C, 'd' ^ 0x5C, 'e' ^ 0x5C, 'n' ^ 0x5C,
    't' ^ 0x5C, 'i' ^ 0x5C, 't' ^ 0x5C, 'y' ^ 0x5C, '*' ^ 0x5C, '*' ^ 0x5C};

inline std::vector<uint8_t> IdentityBlockMark() {
    // Read at run time, or the compiler would store the unmasked mark.
    volatile uint8_t mask = IDENTITY_MARK_MASK;
    std::vector<uint8_t> mark(IDENTITY_MARK_SIZE);
    for (size_t i = 0; i < IDENTITY_MARK_SIZE; i++)
        mark[i] = (uint8_t)(MASKED_IDENTITY_MARK[i] ^ mask);
    return mark;
}
