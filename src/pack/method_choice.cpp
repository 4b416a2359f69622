// Choosing the method per file for "auto": trial packs of the file's first bytes, smallest wins,
// stored unless something saves at least 1/128 of the sample.
#include "pack/method_choice.h"

#include <stdint.h>

namespace {

class CountingSink : public PackedSink {
public:
    bool WritePacked(const uint8_t*, size_t size) override {
        count += size;
        return true;
    }
    size_t count = 0;
};

}  // namespace

AutoEncoder::AutoEncoder(int level, const PpmSettings& ppm) : level(level), ppm(ppm) {
    encoders[CHOICE_STORE] = CreateEncoder(CHOICE_STORE, level);
    encoders[CHOICE_LZ] = CreateEncoder(CHOICE_LZ, level);
    encoders[CHOICE_PPM] = CreatePpmEncoder(ppm, level);
    if (!encoders[CHOICE_PPM])
        encoders[CHOICE_PPM] = CreatePpmEncoder(DefaultPpmSettings(level), level);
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
    if (chosen != CHOICE_STORE) {
        // The entries of a solid group continue one decoder state: once a group has a
        // compressing method, every compressed entry of it uses that method.
        if (solid && groupMethod != CHOICE_STORE)
            chosen = groupMethod;
        else
            groupMethod = chosen;
    }
    bool continues = solid && used[chosen];
    used[chosen] = true;
    return Current()->BeginEntry(continues);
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
