// Little-endian fields in byte vectors, for the Windows file formats the packer reads and
// writes (program headers, resources, icons, bitmaps). Callers check the bounds first.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

inline uint16_t GetLe16(const uint8_t* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}
inline uint32_t GetLe32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline void SetLe16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
inline void SetLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}
inline void AppendLe16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}
inline void AppendLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)(v >> (8 * i)));
}
// Zero bytes up to the next multiple of alignment (a power of two).
inline void PadTo(std::vector<uint8_t>& out, size_t alignment) {
    while (out.size() % alignment != 0)
        out.push_back(0);
}
inline uint32_t AlignUp(uint32_t value, uint32_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}
