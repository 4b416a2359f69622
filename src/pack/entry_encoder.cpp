// The stored method and the choice of an encoder per method; "auto" and PPM entries come from
// method_choice.cpp.
#include "pack/entry_encoder.h"
#include "pack/lz_entry_encoder.h"

#include "pack/header_encoder.h"
#include "pack/method_choice.h"

namespace {

// Passes the entry's bytes on unchanged; it keeps no state, so beginning and finishing an entry do
// nothing and solid entries are refused.
class StoredEncoder : public EntryEncoder {
public:
    uint8_t Method() const override { return METHOD_STORE; }
    uint8_t UnpackVersion() const override { return PACK_UNPACK_VERSION; }
    bool SupportsSolid() const override { return false; }
    bool BeginEntry(bool) override { return true; }
    bool Encode(const uint8_t* data, size_t size, PackedSink& out) override {
        return out.WritePacked(data, size);
    }
    bool FinishEntry(PackedSink&) override { return true; }
};

}  // namespace

std::unique_ptr<EntryEncoder> CreateEncoder(PackMethodChoice choice, int level) {
    switch (choice) {
    case CHOICE_STORE:
        return std::unique_ptr<EntryEncoder>(new StoredEncoder());
    // PPM and auto go through the same factory with the level's default PPM settings; auto picks
    // per file from a sample.
    case CHOICE_PPM:
    case CHOICE_AUTO:
        return CreateMethodEncoder(choice, level, DefaultPpmSettings(level));
    case CHOICE_LZ:
        return CreateLzEntryEncoder(level);
    }
    // A value outside the four choices falls through to a null encoder.
    return nullptr;
}
