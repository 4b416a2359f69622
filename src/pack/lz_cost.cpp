// Slot lookups and the price tables of the LZ encoder's cost model.
#include "pack/lz_cost.h"

#include <math.h>
#include <string.h>

namespace {

struct LengthSlotTable {
    uint8_t slot[256];
};

// Each length slot s covers 2^LENGTH_BITS[s] offsets starting at LENGTH_BASE[s], so filling the
// slots in order maps every offset they reach to its slot at compile time; the array sits in a
// struct because a constexpr function can return a struct by value but not a bare array.
constexpr LengthSlotTable BuildLengthSlots() {
    LengthSlotTable t{};
    for (uint32_t s = 0; s < LENGTH_SLOTS; s++)
        for (uint32_t k = 0; k < (1u << LENGTH_BITS[s]); k++)
            t.slot[LENGTH_BASE[s] + k] = (uint8_t)s;
    return t;
}

constexpr LengthSlotTable LENGTH_SLOT_OF = BuildLengthSlots();

// Gives the index of the top set bit, for example 5 gives 2; v must not be zero, since
// __builtin_clz(0) is undefined.
inline uint32_t HighestBit(uint32_t v) {
#if defined(__GNUC__)
    return 31u - (uint32_t)__builtin_clz(v);
#else
    uint32_t n = 0;
    while (v >>= 1)
        n++;
    return n;
#endif
}

// Price of a code of this length, or the fallback for an unused symbol.
inline uint32_t CodePrice(uint8_t length, uint32_t unused) {
    return length != 0 ? length * PRICE_SCALE : unused;
}

// Far above any real code, yet small enough that sums over a segment cannot overflow.
const uint32_t AVOIDED_PRICE = 40 * PRICE_SCALE;

// An unused symbol costs the table's longest code plus 2 bits, kept within 6..15 bits: a longest
// code of 10 gives 12 * 16 = 192, and one of 3 gives 6 * 16 = 96.
uint32_t UnusedPrice(const uint8_t* lengths, int count, bool avoid) {
    if (avoid)
        return AVOIDED_PRICE;
    uint32_t longest = 0;
    for (int i = 0; i < count; i++)
        if (lengths[i] > longest)
            longest = lengths[i];
    longest += 2;
    if (longest < 6)
        longest = 6;
    return (longest > 15 ? 15 : longest) * PRICE_SCALE;
}

// exp2(-price / PRICE_SCALE), from a table for the prices code lengths give.
double ProbabilityOfPrice(uint32_t price) {
    // Prices below 32 bits come from a table filled on the first call; higher prices are computed
    // directly.
    const uint32_t TABLE_PRICES = 32 * PRICE_SCALE;
    static double table[TABLE_PRICES];
    static bool filled = false;
    if (!filled) {
        for (uint32_t i = 0; i < TABLE_PRICES; i++)
            table[i] = exp2(-(double)i / PRICE_SCALE);
        filled = true;
    }
    return price < TABLE_PRICES ? table[price] : exp2(-(double)price / PRICE_SCALE);
}

// The price of a byte seen count times in total.
uint32_t PriceOfCount(double count, double total) {
    // Rounds -log2(count / total) to 1/16 bit, capped at 15 bits and never below one bit.
    double bits = -log2(count / total);
    if (bits > 15.0)
        bits = 15.0;
    uint32_t price = (uint32_t)(bits * PRICE_SCALE + 0.5);
    return price < PRICE_SCALE ? PRICE_SCALE : price;
}

}  // namespace

uint32_t LengthSlot(uint32_t offset) { return LENGTH_SLOT_OF.slot[offset]; }

// v = distance - 1 picks the slot: below 4 it is v itself; up to 0x20000 each power of two splits
// into two slots by its second-highest bit (distance 7 gives v = 6, n = 2, slot 5); then slots
// 34..47 cover 64K each and 48..59 cover 256K each.
uint32_t DistanceSlot(uint32_t distance) {
    uint32_t v = distance - 1;
    if (v < 4)
        return v;
    if (v < 0x20000) {
        uint32_t n = HighestBit(v);
        return 2 * n + ((v >> (n - 1)) & 1);
    }
    if (v < 0x100000)
        return 34 + ((v - 0x20000) >> 16);
    return 48 + ((v - 0x100000) >> 18);
}

// Distances 1..4 take slot 0 and 5..8 slot 1; distances 193..256 fall past the bit rule into slot
// 7.
uint32_t ShortDistanceSlot(uint32_t distance) {
    uint32_t v = distance - 1;
    if (v < 8)
        return v >> 2;
    if (v < 192)
        return HighestBit(v) - 1;  // 8..15 -> 2, 16..31 -> 3, 32..63 -> 4, 64..127 -> 5, 128.. -> 6
    return 7;
}

// Literals start at 8.5 bits; end-of-block and filter records are made dear at 15 bits, and the
// first eight match length slots are cheaper than the rest.
void LzCostModel::SetDefaults() {
    for (int i = 0; i < 256; i++)
        mainPrice[i] = 8 * PRICE_SCALE + PRICE_SCALE / 2;
    mainPrice[256] = mainPrice[257] = 15 * PRICE_SCALE;
    mainPrice[258] = 6 * PRICE_SCALE;
    for (int i = 259; i < 263; i++)
        mainPrice[i] = (uint32_t)(6 + (i - 259)) * PRICE_SCALE;
    for (int i = 263; i < 271; i++)
        mainPrice[i] = 9 * PRICE_SCALE;
    for (int i = 271; i < 299; i++)
        mainPrice[i] = (i < 279 ? 7 : 9) * PRICE_SCALE;
    for (int i = 0; i < 60; i++)
        distancePrice[i] = 6 * PRICE_SCALE;
    for (int i = 0; i < 17; i++)
        lowPrice[i] = 4 * PRICE_SCALE;
    for (int i = 0; i < 28; i++)
        repeatLengthPrice[i] = (i < 8 ? 3 : 6) * PRICE_SCALE;
    Derive();
}

void LzCostModel::SetFromLengths(const uint8_t* mainLengths, const uint8_t* distanceLengths,
                                 const uint8_t* lowLengths, const uint8_t* repeatLengths,
                                 bool avoidUnused) {
    // Each table's unused symbols are priced from that table's own longest code.
    uint32_t unused = UnusedPrice(mainLengths, 299, avoidUnused);
    for (int i = 0; i < 299; i++)
        mainPrice[i] = CodePrice(mainLengths[i], unused);
    unused = UnusedPrice(distanceLengths, 60, avoidUnused);
    for (int i = 0; i < 60; i++)
        distancePrice[i] = CodePrice(distanceLengths[i], unused);
    unused = UnusedPrice(lowLengths, 17, avoidUnused);
    for (int i = 0; i < 17; i++)
        lowPrice[i] = CodePrice(lowLengths[i], unused);
    unused = UnusedPrice(repeatLengths, 28, avoidUnused);
    for (int i = 0; i < 28; i++)
        repeatLengthPrice[i] = CodePrice(repeatLengths[i], unused);
    Derive();
}

void LzCostModel::SetLiteralsFromBytes(const uint8_t* data, uint32_t size) {
    // With no data the earlier literal prices stay and Derive is not run again.
    if (size == 0)
        return;
    uint32_t counts[256];
    memset(counts, 0, sizeof(counts));
    for (uint32_t i = 0; i < size; i++)
        counts[data[i]]++;
    // Half a count for bytes not seen keeps them possible without making them cheap.
    double total = (double)size + 128.0;
    // Most bytes of a small entry are unseen and share one price.
    uint32_t unseenPrice = PriceOfCount(0.5, total);
    // With size 1000 the total is 1128, so a byte seen 564 times costs 1 bit (16), and an unseen
    // byte costs about 11.14 bits, rounded to 178.
    for (int i = 0; i < 256; i++)
        mainPrice[i] = counts[i] != 0 ? PriceOfCount((double)counts[i], total) : unseenPrice;
    Derive();
}

// Slots above 9 send the low 4 bits of the distance's offset within the slot through lowPrice,
// since slotPrice leaves those bits out.
uint32_t LzCostModel::DistancePrice(uint32_t distance) const {
    uint32_t slot = DistanceSlot(distance);
    uint32_t price = slotPrice[slot];
    if (slot > 9)
        price += lowPrice[(distance - 1 - DISTANCE_SLOT_TABLE.base[slot]) & 15];
    return price;
}

void LzCostModel::Derive() {
    // The literal average weights each code by the probability its length stands for.
    double weighted = 0, total = 0;
    // A literal's price p stands for a probability of 2^(-p/16), so cheaper literals weigh more in
    // the average.
    for (int i = 0; i < 256; i++) {
        double p = ProbabilityOfPrice(mainPrice[i]);
        weighted += p * mainPrice[i];
        total += p;
    }
    averageLiteral = (uint32_t)(weighted / total + 0.5);
    // Both length tables are indexed by offset: the slot's symbol price plus its extra bits at one
    // bit each.
    for (uint32_t o = 0; o < 256; o++) {
        uint32_t s = LengthSlot(o);
        matchLength[o] = mainPrice[SYMBOL_MATCH + s] + LENGTH_BITS[s] * PRICE_SCALE;
        repeatLength[o] = repeatLengthPrice[s] + LENGTH_BITS[s] * PRICE_SCALE;
    }
    for (uint32_t k = 0; k < 4; k++)
        repeatSymbol[k] = mainPrice[SYMBOL_REPEAT_OLD + k];
    repeatLast = mainPrice[SYMBOL_REPEAT_LAST];
    for (uint32_t d = 1; d <= MAX_SHORT_DISTANCE; d++) {
        uint32_t s = ShortDistanceSlot(d);
        shortMatch[d - 1] = mainPrice[SYMBOL_SHORT_MATCH + s] + SHORT_DISTANCE_BITS[s] * PRICE_SCALE;
    }
    // Extra bits for slots above 9 shrink by 4, never below zero, since lowPrice pays for those
    // bits.
    for (uint32_t s = 0; s < 60; s++) {
        uint32_t bits = DISTANCE_SLOT_TABLE.bits[s];
        // Long distances send their low 4 bits through the low-distance table instead.
        if (s > 9)
            bits = bits > 4 ? bits - 4 : 0;
        slotPrice[s] = distancePrice[s] + bits * PRICE_SCALE;
    }
}
