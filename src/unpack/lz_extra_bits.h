// The extra-bit counts that the quick entries of the main, distance and repeat-length tables
// carry above their symbol (see EXTRA_SHIFT_LENGTH): written into the entries as the tables
// are built, and added by the hot loop to what the search for a long code finds.
#pragma once
#include <stdint.h>

#include "unpack/lz_constants.h"
#include "unpack/lz_decoder.h"

struct ExtraBitEntries {
    uint16_t main[MAIN_SYMBOLS];
    uint16_t distance[DISTANCE_SYMBOLS];
    uint16_t repeatLength[REPEAT_LENGTH_SYMBOLS];
};

constexpr ExtraBitEntries BuildExtraBitEntries() {
    ExtraBitEntries t{};
    for (int32_t i = 0; i < LENGTH_SLOTS; i++) {
        t.main[271 + i] = (uint16_t)(LENGTH_BITS[i] << EXTRA_SHIFT_LENGTH);
        t.repeatLength[i] = (uint16_t)(LENGTH_BITS[i] << EXTRA_SHIFT_LENGTH);
    }
    for (int32_t i = 0; i < DISTANCE_SLOTS; i++)
        t.distance[i] = (uint16_t)(DISTANCE_SLOT_TABLE.bits[i] << EXTRA_SHIFT_DISTANCE);
    return t;
}

inline constexpr ExtraBitEntries EXTRA_BIT_ENTRIES = BuildExtraBitEntries();
static_assert(271 + LENGTH_SLOTS == MAIN_SYMBOLS, "length slots end the main alphabet");
