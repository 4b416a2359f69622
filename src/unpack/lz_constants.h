// Length and distance slot tables of the LZ symbol alphabet, shared by every decoder (and by
// tests that build streams). The distance slots are derived from how many slots carry each
// number of extra bits; the derivation runs at compile time.
#pragma once
#include <stdint.h>

const int32_t LENGTH_SLOTS = 28;
const int32_t DISTANCE_SLOTS = 60;
const int32_t SHORT_DISTANCE_SLOTS = 8;

constexpr uint8_t LENGTH_BASE[LENGTH_SLOTS] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,
                                               12, 14, 16, 20, 24, 28, 32,  40,  48,  56,
                                               64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t LENGTH_BITS[LENGTH_SLOTS] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                               2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

constexpr uint8_t SHORT_DISTANCE_BASE[SHORT_DISTANCE_SLOTS] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t SHORT_DISTANCE_BITS[SHORT_DISTANCE_SLOTS] = {2, 2, 3, 4, 5, 6, 6, 6};

// How many distance slots carry 0, 1, 2, ... 18 extra bits.
constexpr uint8_t DISTANCE_BIT_COUNTS[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                             2, 2, 2, 2, 2, 2, 14, 0, 12};

struct DistanceSlots {
    uint32_t base[DISTANCE_SLOTS];
    uint8_t bits[DISTANCE_SLOTS];
};

constexpr DistanceSlots BuildDistanceSlots() {
    DistanceSlots slots{};
    uint32_t base = 0;
    int32_t slot = 0;
    for (int32_t bits = 0; bits < 19; bits++)
        for (int32_t k = 0; k < DISTANCE_BIT_COUNTS[bits]; k++, slot++) {
            slots.base[slot] = base;
            slots.bits[slot] = (uint8_t)bits;
            base += 1u << bits;
        }
    return slots;
}

constexpr DistanceSlots DISTANCE_SLOT_TABLE = BuildDistanceSlots();
static_assert(DISTANCE_SLOT_TABLE.base[59] + (1u << DISTANCE_SLOT_TABLE.bits[59]) == 0x400000,
              "the distance slots span exactly the window");
static_assert(DISTANCE_SLOT_TABLE.base[34] == 131072 && DISTANCE_SLOT_TABLE.bits[48] == 18,
              "distance slot layout");

// The decoder's quick entries of the main, distance and repeat-length tables carry the
// extra-bit count of their symbol above the symbol (symbol << 4 | code length): main symbols
// take 9 bits and the length slots' counts (0 to 5) fit in 3 bits from bit 13; distance slots
// take 6 bits and their counts (up to 18) fit in 5 bits from bit 11.
const uint32_t SYMBOL_FIELD = 0x1FF;
const uint32_t DISTANCE_SYMBOL_FIELD = 0x7F;
const uint32_t EXTRA_SHIFT_LENGTH = 13;
const uint32_t EXTRA_SHIFT_DISTANCE = 11;
