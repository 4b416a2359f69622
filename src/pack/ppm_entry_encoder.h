// PPM entries for zep create: each entry is one PPM block (a fresh model, or in a solid group the
// model the previous entry left) ended by the escape code 2. Long repeats and byte runs go out
// as the block's copy codes where those are cheaper than letting the model predict them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "archive/format.h"
#include "pack/entry_encoder.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"

struct PpmSettings {
    int32_t order;        // 2..16, then 19, 22, ... 64
    uint32_t megabytes;   // model heap, 1..256; the extractor needs as much
};

const int32_t MIN_PPM_ORDER = 2;
const uint32_t MIN_PPM_MEGABYTES = 1;

// The order and heap a pack level uses when the command line names none.
PpmSettings DefaultPpmSettings(int level);
// Whether the block header can express the order.
bool PpmOrderValid(int32_t order);

class PpmEntryEncoder : public EntryEncoder, public WindowListener {
public:
    // settings: checked with PpmOrderValid and the heap range by the caller. method: the
    // header's method byte.
    PpmEntryEncoder(const PpmSettings& settings, uint8_t method);
    PpmEntryEncoder(const PpmEntryEncoder&) = delete;
    PpmEntryEncoder& operator=(const PpmEntryEncoder&) = delete;

    uint8_t Method() const override { return method; }
    uint8_t UnpackVersion() const override { return UNPACK_VERSION_29; }
    bool SupportsSolid() const override { return true; }
    bool BeginEntry(bool solid) override;
    bool Encode(const uint8_t* data, size_t size, PackedSink& out) override;
    bool FinishEntry(PackedSink& out) override;

    // A solid group shared with the LZ encoder lz: an entry of this encoder that follows LZ
    // tables still in force makes the decoder read new tables first (its block header follows),
    // and ends by switching back to LZ with an empty entry end that asks for new tables, so
    // the decoder never takes a later entry for the continuation of this PPM block.
    void SetLzPartner(LzEncoder* lz) { partner = lz; }
    // A non-solid entry of the other method starts a new group: what the decoder forgets.
    void ForgetGroup();
    // Bytes another method coded into the decoder's window between this encoder's entries;
    // copies may reach them. Ignored inside an entry.
    void WindowBytes(const uint8_t* data, size_t size) override;

    // What the entries so far were coded with (for tests and the benchmark).
    uint64_t matchCount = 0;
    uint64_t runCount = 0;
    uint64_t packedBytes = 0;     // of the current entry
    uint32_t Restarts() const { return coder.model.restartCount; }

private:
    // Codes buffered bytes while more than `keep` of them are left.
    bool CodeBuffered(size_t keep);
    bool StartEntryBlock();
    // Before the entry's first byte of output: the switch from LZ tables in force.
    bool SwitchFromLz(PackedSink& out);
    bool EndEntry(PackedSink& out);
    // The longest earlier copy of the bytes at pos worth a copy code (0: none) and its
    // distance: the last copy's distance first (a repeat goes on there), then the recent
    // places that start with the same bytes.
    uint32_t FindMatch(size_t pos, uint32_t* distance);
    uint32_t MatchLength(size_t from, size_t at, uint32_t limit) const;
    struct RollingHash {
        size_t pos = SIZE_MAX;    // the buffer position hash belongs to
        uint64_t hash = 0;
    };
    // The chain hash of the matchWorth bytes at a position (rolled on from the previous one).
    uint32_t HashAt(RollingHash& roll, size_t at) const;
    // Links the positions before end whose hashed bytes are all buffered into the chains.
    void RememberBefore(size_t end);
    uint32_t RunLength(size_t pos) const;
    void SlideBuffer();
    bool Drain(PackedSink& out);

    PpmSettings settings;
    uint8_t method;
    LzEncoder* partner = nullptr;
    bool inEntry = false;
    bool switchedIn = false;      // this entry began by leaving the LZ tables in force
    uint32_t matchWorth;          // shortest copy worth coding at a new distance
    uint32_t repeatWorth;         // and at the last copy's distance
    PpmEncoder coder;
    GrowArray<uint8_t> packed;
    bool blockStarted = false;
    bool modelStarted = false;    // a model exists that the next solid entry may continue
    bool failed = false;
    // Bytes coded in this group (the decoder's window) followed by those still waiting.
    std::vector<uint8_t> buffer;
    size_t pos = 0;               // next byte to code
    size_t oldest = 0;            // first byte a copy may reach back to
    std::vector<uint32_t> heads;  // top bits of HashAt -> buffer position + 1 of the last one
    // For each position of the last window (by its place in the whole input, so sliding the
    // buffer keeps it): how far back the previous position with the same head is (0: none),
    // and above that a few more bits of the position's own hash.
    std::vector<uint32_t> chain;
    uint64_t slid = 0;            // bytes dropped from the front of buffer so far
    uint32_t lastDistance = 0;    // of the last copy code in this window (0: none)
    size_t remembered = 0;        // the first position not yet linked into the chains
    RollingHash insertHash;
    RollingHash findHash;
    uint64_t rollOut = 1;         // the weight of a position's first byte in its hash
};

// The PPM encoder for zep create; null when the settings are out of range.
std::unique_ptr<EntryEncoder> CreatePpmEncoder(const PpmSettings& settings, int level);
