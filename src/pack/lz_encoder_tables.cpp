// Planning the code-length header: a shortest run-length form of the length list for given
// code prices (dynamic programming over the 404 positions), repeated once with the prices of
// the code built from the first plan, for both the plain and the change form.
#include "pack/lz_encoder_tables.h"

#include <string.h>

#include "pack/huffman_builder.h"

namespace {

const uint32_t RUN_SHORT_MIN = 3;   // 16 and 18: 3 + a 3-bit field
const uint32_t RUN_LONG_MIN = 11;   // 17 and 19: 11 + a 7-bit field
const uint32_t RUN_LONG_MAX = 138;
// Shorter runs tried from each position besides the longest of each kind.
const uint32_t RUN_CHOICES = 2;

// Bits of the 20 code lengths: 4 each, 15 as 15,0, three or more zeros as 15 and the count - 2.
uint32_t CodeLengthListBits(const uint8_t* lengths) {
    uint32_t bits = 0;
    for (int i = 0; i < LENGTH_CODE_SYMBOLS;) {
        if (lengths[i] == 0) {
            int run = 0;
            while (i + run < LENGTH_CODE_SYMBOLS && lengths[i + run] == 0 && run < 17)
                run++;
            if (run >= 3) {
                bits += 8;
                i += run;
                continue;
            }
        }
        bits += lengths[i] == 15 ? 8 : 4;
        i++;
    }
    return bits;
}

void WriteCodeLengthList(const uint8_t* lengths, BitWriter* out) {
    for (int i = 0; i < LENGTH_CODE_SYMBOLS;) {
        if (lengths[i] == 0) {
            int run = 0;
            while (i + run < LENGTH_CODE_SYMBOLS && lengths[i + run] == 0 && run < 17)
                run++;
            if (run >= 3) {
                out->PutBits(15, 4);
                out->PutBits((uint32_t)run - 2, 4);
                i += run;
                continue;
            }
        }
        out->PutBits(lengths[i], 4);
        if (lengths[i] == 15)
            out->PutBits(0, 4);
        i++;
    }
}

// The shortest item list for lengths under the given symbol prices (bits of 0-19).
void PlanItems(const uint8_t* base, const uint8_t* lengths, const uint32_t* price,
               TableHeaderPlan* plan) {
    uint32_t cost[TABLE_LENGTHS + 1];
    uint16_t stepLength[TABLE_LENGTHS + 1];
    uint8_t stepSymbol[TABLE_LENGTHS + 1];
    // Length of the run of equal lengths starting at each position, found once from the end
    // (each step used to count its runs afresh: the planner ran for every block of every file).
    uint16_t sameRun[TABLE_LENGTHS + 1];
    sameRun[TABLE_LENGTHS] = 0;
    for (int i = TABLE_LENGTHS - 1; i >= 0; i--)
        sameRun[i] = (uint16_t)(i + 1 < TABLE_LENGTHS && lengths[i + 1] == lengths[i] ? sameRun[i + 1] + 1 : 1);
    cost[0] = 0;
    for (int i = 1; i <= TABLE_LENGTHS; i++)
        cost[i] = 0xFFFFFFFF;
    for (int i = 0; i < TABLE_LENGTHS; i++) {
        uint32_t here = cost[i];
        uint8_t single = (uint8_t)((lengths[i] - base[i]) & 15);
        if (here + price[single] < cost[i + 1]) {
            cost[i + 1] = here + price[single];
            stepLength[i + 1] = 1;
            stepSymbol[i + 1] = single;
        }
        // Runs of zeros (18, 19), or of the previous length (16, 17).
        for (int kind = 0; kind < 2; kind++) {
            if (kind == 0 && i == 0)
                continue;
            uint8_t value = kind == 0 ? lengths[i - 1] : 0;
            uint32_t run = lengths[i] == value ? sameRun[i] : 0;
            if (run > RUN_LONG_MAX)
                run = RUN_LONG_MAX;
            // The longest short and long runs and the two below each: a shorter run only leaves
            // more of the same for the next item, which the steps from later positions cover;
            // one or two less keep a remainder of one or two from costing single items.
            uint32_t shortTop = run < RUN_LONG_MIN - 1 ? run : RUN_LONG_MIN - 1;
            uint32_t shortFrom = shortTop >= RUN_SHORT_MIN + RUN_CHOICES ? shortTop - RUN_CHOICES : RUN_SHORT_MIN;
            uint32_t longFrom = run >= RUN_LONG_MIN + RUN_CHOICES ? run - RUN_CHOICES : RUN_LONG_MIN;
            for (uint32_t r = shortFrom; r <= run; r = r == shortTop ? longFrom : r + 1) {
                bool isLong = r >= RUN_LONG_MIN;
                uint8_t symbol = (uint8_t)((kind == 0 ? 16 : 18) + (isLong ? 1 : 0));
                uint32_t c = here + price[symbol] + (isLong ? 7 : 3);
                if (c < cost[i + r]) {
                    cost[i + r] = c;
                    stepLength[i + r] = (uint16_t)r;
                    stepSymbol[i + r] = symbol;
                }
            }
        }
    }
    // Walk back from the end, then reverse.
    int n = 0;
    for (int i = TABLE_LENGTHS; i > 0; i -= stepLength[i]) {
        plan->itemSymbol[n] = stepSymbol[i];
        uint32_t r = stepLength[i];
        plan->itemExtra[n] = (uint8_t)(r >= RUN_LONG_MIN ? r - RUN_LONG_MIN : r >= 3 ? r - 3 : 0);
        n++;
    }
    for (int a = 0, b = n - 1; a < b; a++, b--) {
        uint8_t t = plan->itemSymbol[a];
        plan->itemSymbol[a] = plan->itemSymbol[b];
        plan->itemSymbol[b] = t;
        t = plan->itemExtra[a];
        plan->itemExtra[a] = plan->itemExtra[b];
        plan->itemExtra[b] = t;
    }
    plan->itemCount = n;
}

// Builds the length code for the planned items and totals the header size.
void FinishPlan(TableHeaderPlan* plan) {
    uint32_t freq[LENGTH_CODE_SYMBOLS];
    memset(freq, 0, sizeof(freq));
    for (int i = 0; i < plan->itemCount; i++)
        freq[plan->itemSymbol[i]]++;
    BuildCodeLengths(freq, LENGTH_CODE_SYMBOLS, MAX_CODE_LENGTH, plan->codeLengths);
    uint32_t bits = 2 + CodeLengthListBits(plan->codeLengths);
    for (int i = 0; i < plan->itemCount; i++) {
        uint8_t s = plan->itemSymbol[i];
        bits += plan->codeLengths[s];
        if (s >= 16)
            bits += (s == 16 || s == 18) ? 3 : 7;
    }
    plan->bits = bits;
}

void PlanForm(const uint8_t* base, const uint8_t* lengths, bool delta, TableHeaderPlan* plan) {
    uint32_t price[LENGTH_CODE_SYMBOLS];
    for (int s = 0; s < LENGTH_CODE_SYMBOLS; s++)
        price[s] = 5;
    plan->delta = delta;
    PlanItems(base, lengths, price, plan);
    FinishPlan(plan);
    // Once more with the prices of the code the first plan gives.
    for (int s = 0; s < LENGTH_CODE_SYMBOLS; s++)
        price[s] = plan->codeLengths[s] != 0 ? plan->codeLengths[s] : 8;
    TableHeaderPlan second;
    second.delta = delta;
    PlanItems(base, lengths, price, &second);
    FinishPlan(&second);
    if (second.bits < plan->bits)
        *plan = second;
}

}  // namespace

void PlanTableHeader(const uint8_t* previous, const uint8_t* lengths, TableHeaderPlan* plan) {
    static const uint8_t ZEROS[TABLE_LENGTHS] = {0};
    PlanForm(ZEROS, lengths, false, plan);
    bool anyPrevious = false;
    for (int i = 0; i < TABLE_LENGTHS; i++)
        anyPrevious |= previous[i] != 0;
    if (!anyPrevious)
        return;
    TableHeaderPlan deltaPlan;
    PlanForm(previous, lengths, true, &deltaPlan);
    if (deltaPlan.bits < plan->bits)
        *plan = deltaPlan;
}

void WriteTableHeader(const TableHeaderPlan& plan, BitWriter* out) {
    out->PutBits(plan.delta ? 1 : 0, 2);  // bit 15 clear: an LZ block; bit 14: changes
    WriteCodeLengthList(plan.codeLengths, out);
    uint16_t codes[LENGTH_CODE_SYMBOLS];
    BuildCanonicalCodes(plan.codeLengths, LENGTH_CODE_SYMBOLS, codes);
    for (int i = 0; i < plan.itemCount; i++) {
        uint8_t s = plan.itemSymbol[i];
        out->PutBits(codes[s], plan.codeLengths[s]);
        if (s == 16 || s == 18)
            out->PutBits(plan.itemExtra[i], 3);
        else if (s == 17 || s == 19)
            out->PutBits(plan.itemExtra[i], 7);
    }
}
