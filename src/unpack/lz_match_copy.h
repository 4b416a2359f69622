// Match copies inside the circular window. A copy whose source and destination both stay clear
// of the window's end runs without per-byte masking, in 8-byte steps where the distance allows;
// every other copy goes byte by byte with masking. Both give the same bytes as a plain forward
// byte loop, including overlapping matches, and never write past the match's last byte.
#pragma once
#include <stdint.h>
#include <string.h>

#include "unpack/lz_decoder.h"

// True when fewer than FLUSH_MARGIN bytes separate decodePos from writePos ahead of it (and
// some bytes are unwritten at all).
inline bool FlushDue(uint32_t writePos, uint32_t decodePos) {
    return ((writePos - decodePos - 1) & WINDOW_MASK) < FLUSH_MARGIN - 1;
}

// True when FlushDue may hold within the next two bytes decoded.
inline bool FlushNear(uint32_t writePos, uint32_t decodePos) {
    return ((writePos - decodePos - 1) & WINDOW_MASK) < FLUSH_MARGIN + 1;
}

// Copies length bytes from distance back; returns the new decode position, which may equal
// WINDOW_SIZE (the caller masks it). Precondition: decodePos <= WINDOW_MASK.
inline uint32_t CopyWindowMatch(uint8_t* window, uint32_t decodePos, uint32_t length,
                                uint32_t distance) {
    if (distance <= decodePos && length <= WINDOW_SIZE - decodePos) {
        uint8_t* dst = window + decodePos;
        const uint8_t* src = dst - distance;
        if (distance >= 8) {
            if (length < 8) {
                if (decodePos + length + 8 <= WINDOW_SIZE) {
                    // One 8-byte step; the bytes after the match are live history, so they
                    // are put back.
                    uint64_t tail;
                    memcpy(&tail, dst + length, 8);
                    memcpy(dst, src, 8);
                    memcpy(dst + length, &tail, 8);
                } else {
                    for (uint32_t i = 0; i < length; i++)
                        dst[i] = src[i];
                }
            } else {
                // Each 8-byte step reads bytes that are already final, since the source trails
                // the destination by at least 8; the last step is pulled back to end exactly at
                // the match's end and rewrites a few bytes with the values they already hold.
                uint8_t* end = dst + length;
                if (distance >= 16) {
                    while (end - dst > 16) {
                        memcpy(dst, src, 16);
                        dst += 16;
                        src += 16;
                    }
                }
                while (end - dst > 8) {
                    memcpy(dst, src, 8);
                    dst += 8;
                    src += 8;
                }
                memcpy(end - 8, end - 8 - distance, 8);
            }
        } else if (distance == 1) {
            memset(dst, dst[-1], length);
        } else {
            for (uint32_t i = 0; i < length; i++)
                dst[i] = src[i];
        }
        return decodePos + length;
    }
    // A source behind the window's start lies at its end, ahead of the destination: a forward
    // copy never reads a byte it wrote, so it needs no masking while neither side crosses the
    // end, and goes in 16-byte steps while the source stays 16 bytes ahead.
    uint32_t from = (decodePos - distance) & WINDOW_MASK;
    if (from > decodePos && length <= WINDOW_SIZE - from) {
        uint8_t* dst = window + decodePos;
        const uint8_t* src = window + from;
        uint32_t i = 0;
        if (from - decodePos >= 16)
            for (; i + 16 <= length; i += 16)
                memcpy(dst + i, src + i, 16);
        for (; i < length; i++)
            dst[i] = src[i];
        return decodePos + length;
    }
    for (uint32_t i = 0; i < length; i++) {
        window[decodePos] = window[(decodePos - distance) & WINDOW_MASK];
        decodePos = (decodePos + 1) & WINDOW_MASK;
    }
    return decodePos;
}

// The common match of the hot loop: source 16 or more bytes behind, both sides clear of the
// window's end by 16 bytes. It copies whole 16-byte steps, the last one running up to 15 bytes
// past the match, and puts back the 16 bytes after the match, which are live history.
inline uint32_t CopyMatchQuick(uint8_t* window, uint32_t decodePos, uint32_t length,
                               uint32_t distance) {
    if (distance >= 16 && distance <= decodePos && decodePos + length + 16 <= WINDOW_SIZE) {
        uint8_t* dst = window + decodePos;
        const uint8_t* src = dst - distance;
        uint8_t* end = dst + length;
        uint8_t tail[16];
        memcpy(tail, end, 16);
        do {
            memcpy(dst, src, 16);
            dst += 16;
            src += 16;
        } while (dst < end);
        memcpy(end, tail, 16);
        return decodePos + length;
    }
    return CopyWindowMatch(window, decodePos, length, distance);
}
