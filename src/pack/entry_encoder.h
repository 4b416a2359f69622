// The seam where a packing method plugs in: an encoder takes a file's bytes chunk by chunk and
// hands packed bytes to a sink. The stored method is the pass-through; the LZ and PPM
// encoders implement the same interface (CreateEncoder in method_choice.h makes them).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "pack/packed_sink.h"

class EntryEncoder {
public:
    virtual ~EntryEncoder() {}
    // The header's method byte and unpack version for entries made by this encoder.
    virtual uint8_t Method() const = 0;
    virtual uint8_t UnpackVersion() const = 0;
    // Whether entries after the first may continue the previous entry's state.
    virtual bool SupportsSolid() const = 0;
    // Starts an entry; with solid the encoder keeps what it learnt from the previous one.
    virtual bool BeginEntry(bool solid) = 0;
    // The next chunk of the entry's bytes.
    virtual bool Encode(const uint8_t* data, size_t size, PackedSink& out) = 0;
    // Flushes whatever the entry still holds.
    virtual bool FinishEntry(PackedSink& out) = 0;
    // For an encrypting encoder, the salt of the entry begun last (ENTRY_SALT_SIZE bytes);
    // null when entries are not encrypted.
    virtual const uint8_t* EntrySalt() const { return nullptr; }
    // An encoder that picks its method per file wants up to this many of the file's first
    // bytes before BeginEntry (0: none); Method() then answers for that file.
    virtual size_t SampleSize() const { return 0; }
    virtual void ChooseFor(const uint8_t* sample, size_t size) { (void)sample, (void)size; }
};

enum PackMethodChoice { CHOICE_STORE, CHOICE_LZ, CHOICE_PPM, CHOICE_AUTO };

// levels 1 (fastest) to 5 (best).
const int MIN_PACK_LEVEL = 1;
const int MAX_PACK_LEVEL = 5;
const int DEFAULT_PACK_LEVEL = 3;
