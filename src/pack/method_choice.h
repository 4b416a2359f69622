// The "auto" method of zep create: for each file, the first part of its bytes is packed with
// every method this build has, and the file gets the method that made it smallest, or is stored
// when nothing gains. In a solid group LZ and PPM entries follow each other: both encoders see
// every byte that enters the decoder's window, and a PPM entry after LZ tables in force
// switches the decoder over and back (PpmEntryEncoder::SetLzPartner).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "pack/entry_encoder.h"
#include "pack/lz_entry_encoder.h"
#include "pack/ppm_entry_encoder.h"

// Bytes of each file tried with every method. The trials pack these bytes twice more (LZ and
// PPM, each from nothing), which on folders of files of 16 KB and more was a fifth of the run;
// with 64 KB rather than 256 KB the program and mixed corpora as folders pack 15 % and 23 %
// faster, programs 0.7 % smaller and mixed 0.3 % larger, text unchanged.
const size_t AUTO_SAMPLE_SIZE = 64 << 10;
// Smaller files are not tried: the trials' fixed cost (tables, model start) would outweigh
// packing them. They go on with the method of the last file that was tried, or are stored
// when their bytes look random.
const size_t AUTO_TRIAL_MIN = 16 << 10;
// PPM decodes 25 to 40 times slower than LZ: it is taken only when its sample is at least this
// many percent smaller than LZ's (with filters). On our corpora packed per file, no program
// reached 12 % while 88 % of the text bytes did (the text ratio 1.9 % worse than taking PPM
// at any gain; programs 3.5 % worse, but installing at LZ speed).
const size_t AUTO_PPM_GAIN_PERCENT = 12;

class AutoEncoder : public EntryEncoder {
public:
    AutoEncoder(int level, const PpmSettings& ppm);

    uint8_t Method() const override { return Current()->Method(); }
    uint8_t UnpackVersion() const override { return Current()->UnpackVersion(); }
    // Before the first choice: whether the archive may be solid; after it: whether this file
    // joins the solid stream (stored files do not).
    bool SupportsSolid() const override { return !choiceMade || chosen != CHOICE_STORE; }
    bool BeginEntry(bool solid) override;
    bool Encode(const uint8_t* data, size_t size, PackedSink& out) override;
    bool FinishEntry(PackedSink& out) override { return Current()->FinishEntry(out); }
    size_t SampleSize() const override { return AUTO_SAMPLE_SIZE; }
    void ChooseFor(const uint8_t* sample, size_t size) override;

    PackMethodChoice Chosen() const { return chosen; }

private:
    EntryEncoder* Current() const { return encoders[chosen].get(); }
    // Packed size of the sample with a fresh encoder of that method; SIZE_MAX when it fails.
    size_t TrySample(PackMethodChoice method, const uint8_t* sample, size_t size);

    int level;
    PpmSettings ppm;
    PackMethodChoice chosen = CHOICE_STORE;
    bool choiceMade = false;
    std::unique_ptr<EntryEncoder> encoders[CHOICE_AUTO];
    LzEncoder* lz = nullptr;            // the LZ encoder's core, when this build has LZ
    PpmEntryEncoder* ppmEntries = nullptr;
    bool groupStarted = false;          // a compressed entry began the current solid group
    PackMethodChoice lastTried = CHOICE_AUTO;  // the last choice the trials made, if compressed
    std::unique_ptr<EntryEncoder> samplers[CHOICE_AUTO];
};

// The encoder of one method (store, LZ; PPM and auto as CreateMethodEncoder with the default
// PPM settings of the level), or null when that method is not available in this build.
std::unique_ptr<EntryEncoder> CreateEncoder(PackMethodChoice choice, int level);
// The encoder zep create uses for a method choice; null when the method is not in this build
// or the PPM settings are out of range.
std::unique_ptr<EntryEncoder> CreateMethodEncoder(PackMethodChoice choice, int level,
                                                  const PpmSettings& ppm);
