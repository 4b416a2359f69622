// Wraps LzEncoder as an EntryEncoder: one encoder per archive, so a solid group keeps its window
// and tables from entry to entry.
#include "pack/lz_entry_encoder.h"

#include "archive/format.h"

uint8_t LzEntryEncoder::Method() const {
    return METHOD_NORMAL;
}

uint8_t LzEntryEncoder::UnpackVersion() const {
    return UNPACK_VERSION_29;
}

std::unique_ptr<LzEntryEncoder> CreateLzEntryEncoder(int level) {
    std::unique_ptr<LzEntryEncoder> encoder(new LzEntryEncoder());
    if (!encoder->Init(level))
        return nullptr;
    return encoder;
}
