// Wraps LzEncoder as an EntryEncoder: one encoder per archive, so a solid group keeps its window
// and tables from entry to entry.
#include "pack/lz_entry_encoder.h"

#include "archive/format.h"
#include "pack/lz_encoder.h"

namespace {

class LzEntryEncoder : public EntryEncoder {
public:
    bool Init(int level) { return lz.Init(level); }
    uint8_t Method() const override { return METHOD_NORMAL; }
    uint8_t UnpackVersion() const override { return UNPACK_VERSION_29; }
    bool SupportsSolid() const override { return true; }
    bool BeginEntry(bool solid) override {
        lz.StartEntry(solid);
        return true;
    }
    bool Encode(const uint8_t* data, size_t size, PackedSink& out) override { return lz.Feed(data, size, &out); }
    bool FinishEntry(PackedSink& out) override { return lz.FinishEntry(&out); }

private:
    LzEncoder lz;
};

}  // namespace

std::unique_ptr<EntryEncoder> CreateLzEntryEncoder(int level) {
    std::unique_ptr<LzEntryEncoder> encoder(new LzEntryEncoder());
    if (!encoder->Init(level))
        return nullptr;
    return std::unique_ptr<EntryEncoder>(encoder.release());
}
