// CRC-32 (reflected, polynomial 0xEDB88320) without pre- or post-inversion: callers start the
// register at 0xFFFFFFFF and invert the final value.
#pragma once
#include <stddef.h>
#include <stdint.h>

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);
// Rebuilds the table; the run does this at the start of reading the script and of extraction.
void BuildCrc32Table();
// Convenience: the standard CRC-32 of a buffer (inverted on entry and exit).
inline uint32_t Crc32Of(const void* data, size_t size) {
    return ~Crc32Update(0xFFFFFFFFu, data, size);
}
