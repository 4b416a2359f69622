// The model's life and growth: set-up and restart, rescaling a context, and the update after
// each symbol that adds the symbol to the contexts it escaped from and builds the successor
// contexts of longer orders.
#include "unpack/ppm_model.h"

// Eight starting numerators, one per column k modulo 8 of binaryProb; ResetModel divides each by
// row + 2 and subtracts it from PPM_BIN_SCALE, so higher rows start nearer the full scale.
static const uint16_t BINARY_ESCAPE_INIT[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                               0x64A1, 0x5ABC, 0x6632, 0x6051};

// Every table starts zeroed so that a model without a heap holds defined values; InitModel and
// ResetModel fill them for real.
PpmModel::PpmModel() {
    memset(symbolMask, 0, sizeof(symbolMask));
    memset(seeRowByDiff, 0, sizeof(seeRowByDiff));
    memset(binIndexByCount, 0, sizeof(binIndexByCount));
    memset(highSymbolFlag, 0, sizeof(highSymbolFlag));
    memset(binaryProb, 0, sizeof(binaryProb));
    memset(seeTable, 0, sizeof(seeTable));
    seeFixed.sum = 0;
    seeFixed.shift = 0;
    seeFixed.count = 0;
    interval.lowCount = interval.highCount = interval.scale = 0;
}

PpmModel::~PpmModel() { ReleaseModel(); }

// InitModel runs only once the heap exists, because ResetModel allocates the root context from it.
bool PpmModel::StartModel(uint32_t megabytes, int32_t order) {
    if (!alloc.StartAllocator(megabytes))
        return false;
    InitModel(order);
    return true;
}

void PpmModel::ReleaseModel() {
    alloc.StopAllocator();
    currentContext = topContext = lastState = 0;
}

// ReleaseModel runs first, so the old heap is freed before the new one is started.
void PpmModel::ResetToFallback() {
    ReleaseModel();
    StartModel(PPM_FALLBACK_MEGABYTES, PPM_FALLBACK_ORDER);
}

void PpmModel::InitModel(int32_t order) {
    maskStamp = 1;
    modelOrder = order;
    ResetModel();
    // Indexed by suffix symbol count minus 1: a count of 1 gives 0, 2 gives 2, 3..11 give 4, and
    // 12..256 give 6.
    binIndexByCount[0] = 0;
    binIndexByCount[1] = 2;
    for (int32_t i = 2; i <= 10; i++)
        binIndexByCount[i] = 4;
    for (int32_t i = 11; i < 256; i++)
        binIndexByCount[i] = 6;
    // 0, 1, 2, then each value v from 3 on repeated v - 2 times.
    for (int32_t i = 0; i < 3; i++)
        seeRowByDiff[i] = (uint8_t)i;
    // Trace: i=3 takes 3, i=4..5 take 4, i=6..8 take 5. The last value written is 24, which is the
    // last of the 25 rows of seeTable, since MaskedEscapeEstimate indexes it with diff - 1.
    int32_t value = 3, left = 1, run = 1;
    for (int32_t i = 3; i < 256; i++) {
        seeRowByDiff[i] = (uint8_t)value;
        if (--left == 0) {
            left = ++run;
            value++;
        }
    }
    // Largest binaryProb column: lastHit 1 + 6 + 8 + 2*8 + 32 (runCount negative) = 63, the last
    // of the 64 columns. The seeTable column likewise peaks at 1+2+4+8 = 15.
    for (int32_t i = 0; i < 256; i++)
        highSymbolFlag[i] = i < 64 ? 0 : 8;
    // With shift at PPM_PERIOD_BITS, MaskedFound never adapts the shift or count of this cell,
    // which is used for 256-symbol contexts.
    seeFixed.shift = PPM_PERIOD_BITS;
}

// Precondition: a heap exists. Clearing symbolMask ensures that no stamp from before the reset
// matches.
void PpmModel::ResetModel() {
    memset(symbolMask, 0, sizeof(symbolMask));
    alloc.ResetAllocator();
    // Order 6 gives -7. While runCount is negative, BinaryProbability sets column bit 0x20; seven
    // hits bring it back to 0.
    runReset = -(modelOrder < 12 ? modelOrder : 12) - 1;
    // A fresh heap of at least 1 MiB always holds the root and its 128 units.
    uint32_t root = alloc.AllocContext();
    currentContext = topContext = root;
    // A suffix of 0 ends every chain: 0 is never greater than textPos, so ContextValid rejects it.
    alloc.Set32(root + CTX_SUFFIX, 0);
    // Counts down in UpdateModel each time the coded symbol already had a successor; the successor
    // contexts are built only once it reaches 0.
    orderGap = modelOrder;
    alloc.Set16(root + CTX_SYMBOL_COUNT, 256);
    SetFreqSum(root, 257);
    // Two states share one unit (elsewhere, units = (count + 1) >> 1), so 256 states need 128
    // units.
    uint32_t states = alloc.AllocUnits(128);
    alloc.Set32(root + CTX_STATES, states);
    for (uint32_t s = 0; s < 256; s++) {
        uint32_t state = states + s * PPM_STATE_SIZE;
        alloc.heap[state + STATE_SYMBOL] = (uint8_t)s;
        alloc.heap[state + STATE_FREQ] = 1;
        alloc.Set32(state + STATE_SUCCESSOR, 0);
    }
    lastState = states;
    runCount = runReset;
    lastHit = 0;
    for (int32_t i = 0; i < 128; i++)
        for (int32_t k = 0; k < 8; k++)
            for (int32_t m = 0; m < 64; m += 8)
                binaryProb[i][k + m] = (uint16_t)(PPM_BIN_SCALE - BINARY_ESCAPE_INIT[k] / (i + 2));
    // With shift 3, the first estimate is sum >> 3 = 5i + 10: row 0 gives 10, row 24 gives 130.
    for (int32_t i = 0; i < 25; i++)
        for (int32_t k = 0; k < 16; k++) {
            seeTable[i][k].sum = (uint16_t)((5 * i + 10) << 3);
            seeTable[i][k].shift = 3;
            seeTable[i][k].count = 4;
        }
}

// A stamp of 0 makes the following FinishSymbol set it back to 1 and clear symbolMask. MaskedFound
// wrapping 255 to 0 takes the same path.
void PpmModel::Restart() {
    restartCount++;
    ResetModel();
    maskStamp = 0;
}

// Linear scan over the array; 0 means the symbol is absent, and callers treat it that way.
uint32_t PpmModel::FindState(uint32_t ctx, uint8_t symbol) const {
    uint32_t state = States(ctx);
    const uint8_t* p = alloc.heap + state;
    const uint8_t* end = p + SymbolCount(ctx) * PPM_STATE_SIZE;
    for (; p != end; p += PPM_STATE_SIZE)
        if (p[STATE_SYMBOL] == symbol)
            return (uint32_t)(p - alloc.heap);
    return 0;
}

// Swaps all six bytes, so each successor moves with its symbol.
void PpmModel::SwapStates(uint32_t a, uint32_t b) {
    uint8_t tmp[PPM_STATE_SIZE];
    memcpy(tmp, alloc.heap + a, PPM_STATE_SIZE);
    memcpy(alloc.heap + a, alloc.heap + b, PPM_STATE_SIZE);
    memcpy(alloc.heap + b, tmp, PPM_STATE_SIZE);
}

// Halves the frequencies of ctx (keeping them sorted, most frequent first), drops states that
// fall to 0 and returns the freed part of the array.
void PpmModel::Rescale(uint32_t ctx) {
    uint8_t* heap = alloc.heap;
    uint32_t oldCount = SymbolCount(ctx);
    uint32_t states = States(ctx);
    // Precondition: lastState lies in ctx's array. Adjacent swaps bring it to the front while
    // keeping the others in order.
    for (uint32_t p = lastState; p != states; p -= PPM_STATE_SIZE)
        SwapStates(p, p - PPM_STATE_SIZE);
    heap[states + STATE_FREQ] = (uint8_t)(heap[states + STATE_FREQ] + 4);
    SetFreqSum(ctx, FreqSum(ctx) + 4);
    // The total minus every state frequency (subtracted in the loop below) leaves the escape
    // share.
    int32_t esc = (int32_t)FreqSum(ctx) - heap[states + STATE_FREQ];
    // While orderGap is nonzero, halving rounds up: freq 3 becomes 2 and 1 stays 1. Otherwise 3
    // becomes 1 and 1 becomes 0, which drops the state.
    uint32_t add = orderGap != 0 ? 1 : 0;
    uint32_t freq = (heap[states + STATE_FREQ] + add) >> 1;
    heap[states + STATE_FREQ] = (uint8_t)freq;
    uint16_t sum = (uint16_t)freq;
    for (uint32_t i = 1; i < oldCount; i++) {
        uint32_t p = states + i * PPM_STATE_SIZE;
        esc -= heap[p + STATE_FREQ];
        freq = (heap[p + STATE_FREQ] + add) >> 1;
        heap[p + STATE_FREQ] = (uint8_t)freq;
        sum = (uint16_t)(sum + freq);
        // Insertion step: a halved frequency can exceed its predecessor's, so the state slides
        // forward until the array is descending again.
        if (freq > heap[p - PPM_STATE_SIZE + STATE_FREQ]) {
            uint8_t moving[PPM_STATE_SIZE];
            memcpy(moving, heap + p, PPM_STATE_SIZE);
            uint32_t slot = p;
            do {
                memcpy(heap + slot, heap + slot - PPM_STATE_SIZE, PPM_STATE_SIZE);
                slot -= PPM_STATE_SIZE;
            } while (slot != states && freq > heap[slot - PPM_STATE_SIZE + STATE_FREQ]);
            memcpy(heap + slot, moving, PPM_STATE_SIZE);
        }
    }
    SetFreqSum(ctx, sum);
    uint32_t count = oldCount;
    uint32_t last = states + (oldCount - 1) * PPM_STATE_SIZE;
    if (heap[last + STATE_FREQ] == 0) {
        uint32_t zeros = 0;
        // Sorting leaves the zeros at the tail; the first state is always kept.
        while (zeros < oldCount - 1 && heap[last + STATE_FREQ] == 0) {
            zeros++;
            last -= PPM_STATE_SIZE;
        }
        esc += (int32_t)zeros;
        count -= zeros;
        alloc.Set16(ctx + CTX_SYMBOL_COUNT, (uint16_t)count);
        if (count == 1) {
            uint8_t only[PPM_STATE_SIZE];
            memcpy(only, heap + states, PPM_STATE_SIZE);
            do {
                // Example: freq 40 with esc 5 gives 20 with esc 2, then 10 with esc 1. The state
                // then becomes the context's single inline state and the array is freed.
                only[STATE_FREQ] = (uint8_t)(only[STATE_FREQ] - (only[STATE_FREQ] >> 1));
                esc >>= 1;
            } while (esc > 1);
            alloc.PushFree(states, PpmAllocator::indexOfUnits[((oldCount + 1) >> 1) - 1]);
            memcpy(heap + ctx + CTX_ONLY_STATE, only, PPM_STATE_SIZE);
            lastState = ctx + CTX_ONLY_STATE;
            return;
        }
    }
    // The escape share is halved rounding up (7 becomes 4) and added to the new total.
    esc -= esc >> 1;
    SetFreqSum(ctx, FreqSum(ctx) + (uint32_t)esc);
    // Shrinks only when the unit count changes: 5 states (3 units) to 4 states (2 units) shrinks,
    // but 4 to 3 does not.
    uint32_t oldUnits = (oldCount + 1) >> 1, newUnits = (count + 1) >> 1;
    if (oldUnits != newUnits) {
        states = alloc.ShrinkUnits(states, oldUnits, newUnits);
        alloc.Set32(ctx + CTX_STATES, states);
    }
    lastState = states;
}

// Creates the chain of one-state contexts that continues the text after the symbol just
// coded, from the shortest context that still points into the text up to the current order.
// Returns the new longest context, or 0 when the heap is exhausted.
uint32_t PpmModel::BuildSuccessors(bool skip, uint32_t p1) {
    // skip false also gives lastState itself a new context. The walk goes down the suffixes,
    // collecting states of this symbol whose successor is still the same text position up. It
    // stops at the first state whose successor differs, which becomes the parent pc.
    uint8_t* heap = alloc.heap;
    uint32_t pc = currentContext;
    uint32_t up = Successor(lastState);
    uint8_t symbol = Symbol(lastState);
    uint32_t list[PPM_MAX_DEPTH];
    int32_t listCount = 0;
    uint32_t s = 0;
    bool walk = true;
    if (!skip) {
        list[listCount++] = lastState;
        if (Suffix(pc) == 0)
            walk = false;
    }
    bool entry = walk && p1 != 0;
    if (entry) {
        s = p1;
        pc = Suffix(pc);
    }
    while (walk) {
        if (!entry) {
            pc = Suffix(pc);
            s = SymbolCount(pc) != 1 ? FindState(pc, symbol) : pc + CTX_ONLY_STATE;
            if (s == 0)
                return 0;  // the symbol is missing from a shorter context: a broken model
        }
        entry = false;
        if (Successor(s) != up) {
            pc = Successor(s);
            break;
        }
        if (listCount >= PPM_MAX_DEPTH)
            return 0;
        list[listCount++] = s;
        if (Suffix(pc) == 0)
            break;
    }
    if (listCount == 0)
        return pc;
    if (up >= alloc.heapEnd)
        return 0;
    // A successor that points into the text names the position of the next byte there; that byte
    // is the new contexts' symbol and up + 1 is their successor.
    uint8_t upSymbol = heap[up];
    uint32_t upSuccessor = up + 1;
    uint32_t upFreq;
    if (SymbolCount(pc) != 1) {
        if (pc <= alloc.textPos)
            return 0;
        uint32_t found = FindState(pc, upSymbol);
        if (found == 0)
            return 0;
        // cf is the symbol's extra frequency in pc and s0 is the rest beyond 1 per symbol.
        // Example: cf=10, s0=5 gives 1 + 34/10 = 4; cf=1, s0=4 gives 2.
        uint32_t cf = Freq(found) - 1u;
        uint32_t s0 = FreqSum(pc) - SymbolCount(pc) - cf;
        if (2 * cf <= s0)
            upFreq = 1 + (5 * cf > s0 ? 1 : 0);
        else if (s0 == 0)
            return 0;  // frequencies out of step with their total: a broken model
        else
            upFreq = 1 + (2 * cf + 3 * s0 - 1) / (2 * s0);
    } else {
        upFreq = Freq(pc + CTX_ONLY_STATE);
    }
    // The list is popped from the end, so contexts are built shortest first; each one becomes the
    // suffix of the next and is linked from its state.
    while (listCount > 0) {
        uint32_t c = alloc.AllocContext();
        if (c == 0)
            return 0;
        alloc.Set16(c + CTX_SYMBOL_COUNT, 1);
        heap[c + CTX_ONLY_STATE + STATE_SYMBOL] = upSymbol;
        heap[c + CTX_ONLY_STATE + STATE_FREQ] = (uint8_t)upFreq;
        alloc.Set32(c + CTX_ONLY_STATE + STATE_SUCCESSOR, upSuccessor);
        alloc.Set32(c + CTX_SUFFIX, pc);
        alloc.Set32(list[--listCount] + STATE_SUCCESSOR, c);
        pc = c;
    }
    return pc;
}

// After a symbol was coded with lastState in currentContext: strengthen it in the suffix,
// record it in the text, and add it to every context between the top and the one it was
// found in. Exhausting the heap restarts the model.
void PpmModel::UpdateModel() {
    uint8_t* heap = alloc.heap;
    uint8_t fsSymbol = Symbol(lastState);
    uint32_t fsFreq = Freq(lastState);
    uint32_t fsSuccessor = Successor(lastState);
    uint32_t p = 0;
    uint32_t pc = Suffix(currentContext);
    // Most often the next context: fetch it while the suffix is searched.
    if (fsSuccessor > alloc.textPos && fsSuccessor <= alloc.heapEnd)
        __builtin_prefetch(heap + fsSuccessor);
    // The suffix is strengthened only for fsFreq below 31. The state moves one place forward if it
    // ties or beats its predecessor, and gains 2 unless it is already at 115 or more.
    if (fsFreq < PPM_FREQ_LIMIT / 4 && pc != 0) {
        if (SymbolCount(pc) != 1) {
            p = FindState(pc, fsSymbol);
            if (p != 0) {
                if (p != States(pc) && Freq(p) >= Freq(p - PPM_STATE_SIZE)) {
                    SwapStates(p, p - PPM_STATE_SIZE);
                    p -= PPM_STATE_SIZE;
                }
                if (Freq(p) < PPM_FREQ_LIMIT - 9) {
                    SetFreq(p, Freq(p) + 2u);
                    SetFreqSum(pc, FreqSum(pc) + 2);
                }
            }
        } else {
            p = pc + CTX_ONLY_STATE;
            if (Freq(p) < 32)
                SetFreq(p, Freq(p) + 1u);
        }
    }
    // At full order, FinishSymbol reaches this point only when the successor is not above textPos,
    // so it must be built now. A result of 0 restarts the model.
    if (orderGap == 0) {
        uint32_t built = BuildSuccessors(true, p);
        alloc.Set32(lastState + STATE_SUCCESSOR, built);
        currentContext = topContext = built;
        if (built == 0)
            Restart();
        return;
    }
    // The symbol is appended to the text area, and the next text position becomes the successor of
    // newly added states.
    heap[alloc.textPos++] = fsSymbol;
    uint32_t successor = alloc.textPos;
    if (alloc.textPos >= alloc.textLimit) {
        Restart();
        return;
    }
    if (fsSuccessor != 0) {
        if (fsSuccessor <= alloc.textPos) {
            fsSuccessor = BuildSuccessors(false, p);
            if (fsSuccessor == 0) {
                Restart();
                return;
            }
        }
        // The byte just written is dropped again when the symbol came from a context shorter than
        // the top.
        if (--orderGap == 0) {
            successor = fsSuccessor;
            if (topContext != currentContext)
                alloc.textPos--;
        }
    } else {
        // No successor yet: it points into the text, and the next step stays in currentContext.
        alloc.Set32(lastState + STATE_SUCCESSOR, successor);
        fsSuccessor = currentContext;
    }
    uint32_t ns = SymbolCount(currentContext);
    // s0 is the total of currentContext beyond 1 per symbol, without the coded symbol's share.
    uint32_t s0 = FreqSum(currentContext) - ns - (fsFreq - 1);
    for (pc = topContext; pc != currentContext; pc = Suffix(pc)) {
        uint32_t count = SymbolCount(pc);
        if (pc == 0 || count >= 256) {
            Restart();  // off the suffix chain, or the symbol cannot be new: a broken model
            return;
        }
        if (count != 1) {
            // An even count fills its count/2 units (4 states in 2 units), so one more unit is
            // added for the new state.
            if ((count & 1) == 0) {
                uint32_t states = alloc.ExpandUnits(States(pc), count >> 1);
                if (states == 0) {
                    Restart();
                    return;
                }
                alloc.Set32(pc + CTX_STATES, states);
            }
            uint32_t sum = FreqSum(pc);
            sum += (2 * count < ns ? 1 : 0) + 2 * ((4 * count <= ns && sum <= 8 * count) ? 1 : 0);
            SetFreqSum(pc, sum);
        } else {
            // A single-state context becomes a one-unit array; its frequency doubles below 30,
            // otherwise it becomes 120.
            uint32_t q = alloc.AllocUnits(1);
            if (q == 0) {
                Restart();
                return;
            }
            memcpy(heap + q, heap + pc + CTX_ONLY_STATE, PPM_STATE_SIZE);
            alloc.Set32(pc + CTX_STATES, q);
            uint32_t freq = Freq(q);
            freq = freq < PPM_FREQ_LIMIT / 4 - 1 ? 2 * freq : PPM_FREQ_LIMIT - 4;
            SetFreq(q, freq);
            SetFreqSum(pc, freq + (uint32_t)initialEscape + (ns > 3 ? 1 : 0));
        }
        uint32_t sum = FreqSum(pc);
        // The new state's frequency comes from 2*fsFreq*(sum+6) against s0+sum. Example: fsFreq
        // 10, sum 20, s0 50 gives 520 against 70, so not below 420; the frequency is 4 and the
        // total grows by 4.
        uint32_t cf = 2 * fsFreq * (sum + 6);
        uint32_t sf = s0 + sum;
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
            SetFreqSum(pc, sum + 3);
        } else {
            cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
            SetFreqSum(pc, sum + cf);
        }
        // Appended at index count; the unit room for it was ensured above.
        uint32_t state = States(pc) + count * PPM_STATE_SIZE;
        heap[state + STATE_SYMBOL] = fsSymbol;
        heap[state + STATE_FREQ] = (uint8_t)cf;
        alloc.Set32(state + STATE_SUCCESSOR, successor);
        alloc.Set16(pc + CTX_SYMBOL_COUNT, (uint16_t)(count + 1));
    }
    // The next step starts from fsSuccessor: either the successor context or currentContext.
    currentContext = topContext = fsSuccessor;
}
