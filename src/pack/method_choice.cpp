// The encoder for each method choice, and choosing the method per file for "auto": trial packs
// of the file's first bytes, smallest wins, stored unless something saves at least 1/128 of the
// sample.
#include "pack/method_choice.h"

#include <stdint.h>

#include "pack/header_encoder.h"

namespace {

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

class CountingSink : public PackedSink {
public:
    bool WritePacked(const uint8_t*, size_t size) override {
        count += size;
        return true;
    }
    size_t count = 0;
};

}  // namespace

AutoEncoder::AutoEncoder(int level, const PpmSettings& ppmSettings)
    : level(level), ppm(ppmSettings) {
    encoders[CHOICE_STORE] = CreateEncoder(CHOICE_STORE, level);
    std::unique_ptr<LzEntryEncoder> lzEntries = CreateLzEntryEncoder(level);
    if (lzEntries)
        lz = &lzEntries->Lz();
    encoders[CHOICE_LZ] = std::move(lzEntries);
    encoders[CHOICE_PPM] = CreatePpmEncoder(ppmSettings, level);
    if (!encoders[CHOICE_PPM])
        encoders[CHOICE_PPM] = CreatePpmEncoder(DefaultPpmSettings(level), level);
    // CreatePpmEncoder makes PpmEntryEncoders.
    ppmEntries = static_cast<PpmEntryEncoder*>(encoders[CHOICE_PPM].get());
    if (lz != nullptr && ppmEntries != nullptr) {
        ppmEntries->SetLzPartner(lz);
        lz->SetWindowListener(ppmEntries);
    }
}

size_t AutoEncoder::TrySample(PackMethodChoice method, const uint8_t* sample, size_t size) {
    if (!encoders[method])
        return SIZE_MAX;
    std::unique_ptr<EntryEncoder>& trial = samplers[method];
    if (!trial)
        trial = method == CHOICE_PPM ? CreatePpmEncoder(ppm, level) : CreateEncoder(method, level);
    CountingSink sink;
    if (!trial || !trial->BeginEntry(false) || !trial->Encode(sample, size, sink) ||
        !trial->FinishEntry(sink))
        return SIZE_MAX;
    return sink.count;
}

void AutoEncoder::ChooseFor(const uint8_t* sample, size_t size) {
    chosen = CHOICE_STORE;
    choiceMade = true;
    if (size == 0)
        return;
    // Near-random data is stored: a fraction of a percent is not worth the decoding time.
    size_t best = size - size / 128;
    // LZ first, so that on a tie the faster method to decode wins.
    for (PackMethodChoice method : {CHOICE_LZ, CHOICE_PPM}) {
        size_t packed = TrySample(method, sample, size);
        if (packed < best) {
            best = packed;
            chosen = method;
        }
    }
}

bool AutoEncoder::BeginEntry(bool solid) {
    if (chosen == CHOICE_STORE)
        return Current()->BeginEntry(false);
    if (!solid || !groupStarted) {
        // A new group: the other method forgets the old one too.
        if (lz != nullptr && chosen != CHOICE_LZ)
            lz->StartEntry(false);
        if (ppmEntries != nullptr && chosen != CHOICE_PPM)
            ppmEntries->ForgetGroup();
    }
    bool continues = solid && groupStarted;
    groupStarted = true;
    return Current()->BeginEntry(continues);
}

bool AutoEncoder::Encode(const uint8_t* data, size_t size, PackedSink& out) {
    if (!Current()->Encode(data, size, out))
        return false;
    // LZ passes its window bytes to PPM itself (filtered as they are in the window).
    if (chosen == CHOICE_PPM && lz != nullptr)
        return lz->AddHistory(data, size);
    return true;
}

std::unique_ptr<EntryEncoder> CreateEncoder(PackMethodChoice choice, int level) {
    switch (choice) {
    case CHOICE_STORE:
        return std::unique_ptr<EntryEncoder>(new StoredEncoder());
    case CHOICE_PPM:
    case CHOICE_AUTO:
        return CreateMethodEncoder(choice, level, DefaultPpmSettings(level));
    case CHOICE_LZ:
        return CreateLzEntryEncoder(level);
    }
    return nullptr;
}

std::unique_ptr<EntryEncoder> CreateMethodEncoder(PackMethodChoice choice, int level,
                                                  const PpmSettings& ppm) {
    switch (choice) {
    case CHOICE_PPM:
        return CreatePpmEncoder(ppm, level);
    case CHOICE_AUTO:
        if (!CreatePpmEncoder(ppm, level))
            return nullptr;
        return std::unique_ptr<EntryEncoder>(new AutoEncoder(level, ppm));
    default:
        return CreateEncoder(choice, level);
    }
}
