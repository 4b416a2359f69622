// The LZ method behind the packer's per-file encoder seam.
#pragma once
#include <memory>

#include "pack/entry_encoder.h"
#include "pack/lz_encoder.h"

class LzEntryEncoder : public EntryEncoder {
public:
    bool Init(int level) { return lz.Init(level); }
    uint8_t Method() const override;
    uint8_t UnpackVersion() const override;
    bool SupportsSolid() const override { return true; }
    bool BeginEntry(bool solid) override {
        lz.StartEntry(solid);
        return true;
    }
    bool Encode(const uint8_t* data, size_t size, PackedSink& out) override {
        return lz.Feed(data, size, &out);
    }
    bool FinishEntry(PackedSink& out) override { return lz.FinishEntry(&out); }

    // The encoder itself, for a solid group it shares with another method.
    LzEncoder& Lz() { return lz; }

private:
    LzEncoder lz;
};

// An LZ encoder for entries of unpack version 29; null when level is outside 1..5 or the
// encoder's memory cannot be had.
std::unique_ptr<LzEntryEncoder> CreateLzEntryEncoder(int level);
