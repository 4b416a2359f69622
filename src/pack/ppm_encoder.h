// The packer's PPM coder: the decoder's context model driven by the bytes to pack, and a
// carry-less range encoder that mirrors the decoder's range decoder step for step.
#pragma once
#include <stdint.h>

#include "platform/containers.h"
#include "unpack/ppm_model.h"

class RangeEncoder {
public:
    void Start(GrowArray<uint8_t>* output) {
        out = output;
        low = 0;
        range = 0xFFFFFFFFu;
    }
    // Takes the interval; false when the range left cannot be split into interval.scale parts
    // (a model that ran out of step; the decoder would fail at the same point).
    bool Encode(const PpmInterval& interval) {
        range /= interval.scale;
        if (range == 0)
            return false;
        low += range * interval.lowCount;
        range *= interval.highCount - interval.lowCount;
        return true;
    }
    void Normalize() {
        for (;;) {
            if ((low ^ (low + range)) >= RANGE_TOP) {
                if (range >= RANGE_BOTTOM)
                    break;
                range = (0u - low) & (RANGE_BOTTOM - 1);
            }
            out->Push((uint8_t)(low >> 24));
            range <<= 8;
            low <<= 8;
        }
    }
    // The four bytes that let the decoder settle the last interval.
    void Flush() {
        for (int i = 0; i < 4; i++) {
            out->Push((uint8_t)(low >> 24));
            low <<= 8;
        }
    }

    uint32_t low = 0;
    uint32_t range = 0;
    GrowArray<uint8_t>* out = nullptr;
};

// Escape codes that follow the escape symbol in a PPM block.
enum PpmEscapeCode {
    PPM_CODE_NEW_TABLES = 0,
    PPM_CODE_LITERAL_ESCAPE = 1,  // the escape value itself as a literal (any of 1, 6..255)
    PPM_CODE_END = 2,
    PPM_CODE_FILTER = 3,
    PPM_CODE_MATCH = 4,           // distance - 2 in three bytes, then length - 32
    PPM_CODE_RUN = 5,             // length - 4 at distance 1
};

class PpmEncoder {
public:
    // The order code of the block header for an order (2..16, then 19, 22, ... 64); -1 when
    // the order cannot be expressed.
    static int32_t OrderCode(int32_t order);

    // Appends a PPM block header to out and starts the range encoder there. restart: a fresh
    // model of the given order in a heap of megabytes MiB (1..256); otherwise the current
    // model continues (there must be one). escape: the new escape symbol (0..255), or -1 to
    // keep the current one. False when the parameters are out of range or no model exists.
    bool StartBlock(GrowArray<uint8_t>* out, bool restart, uint32_t megabytes, int32_t order,
                    int32_t escape);
    // Codes one symbol of the model; false when the model cannot code it.
    bool EncodeSymbol(uint8_t symbol);
    // Ends the block's range code (the next block or the entry's end follows byte-aligned).
    void FinishBlock() { coder.Flush(); }

    // Byte-level helpers for the decoder's escape protocol.
    bool EncodeLiteral(uint8_t value);   // the escape value goes out as escape, 1
    bool EncodeControl(PpmEscapeCode code) {
        return EncodeSymbol((uint8_t)escapeSymbol) && EncodeSymbol((uint8_t)code);
    }
    // A copy of length 32..287 from distance 2..0x1000001.
    bool EncodeMatch(uint32_t length, uint32_t distance);
    // A run of length 4..259 repeating the previous byte.
    bool EncodeRun(uint32_t length);

    int32_t escapeSymbol = 2;
    PpmModel model;
    RangeEncoder coder;
};
