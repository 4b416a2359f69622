// The coding steps of one symbol (binary context, first context, masked contexts after
// escapes), shared with the packer's encoder, and the decoder's block start and symbol loop
// over the range decoder.
#include "unpack/ppm_model.h"

static const uint8_t ESCAPE_BY_PROB[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// ---- binary contexts

uint16_t* PpmModel::BinaryProbability() {
    uint32_t state = currentContext + CTX_ONLY_STATE;
    // A binary context mostly predicts right: start fetching the context that then follows
    // before waiting on the suffix below.
    uint32_t next = Successor(state);
    if (next > alloc.textPos && next <= alloc.heapEnd)
        __builtin_prefetch(alloc.heap + next);
    highBitsFlag = highSymbolFlag[Symbol(lastState)];
    // Frequencies of a single state stay in 1..128 and a suffix holds 1..256 states; the masks
    // only keep a broken model inside the table.
    uint32_t row = (Freq(state) - 1u) & 127;
    uint32_t suffix = Suffix(currentContext);
    uint32_t suffixCount = SymbolCount(suffix);
    // The model update after this symbol mostly searches the suffix's states.
    if (suffixCount != 1 && suffix <= alloc.heapEnd) {
        uint32_t suffixStates = States(suffix);
        if (suffixStates <= alloc.heapEnd)
            __builtin_prefetch(alloc.heap + suffixStates);
    }
    uint32_t column = lastHit + binIndexByCount[(suffixCount - 1u) & 255] +
                      highBitsFlag + 2 * highSymbolFlag[Symbol(state)] +
                      (((uint32_t)runCount >> 26) & 0x20);
    return &binaryProb[row][column];
}

void PpmModel::BinaryHit(uint16_t* prob) {
    uint32_t state = currentContext + CTX_ONLY_STATE;
    uint32_t b = *prob;
    lastState = state;
    if (Freq(state) < 128)
        SetFreq(state, Freq(state) + 1u);
    interval.lowCount = 0;
    interval.highCount = b;
    interval.scale = PPM_BIN_SCALE;
    *prob = (uint16_t)(b + PPM_INTERVAL - ((b + 32) >> PPM_PERIOD_BITS));
    lastHit = 1;
    // A long enough run of hits wraps around, as a 32-bit register does.
    runCount = (int32_t)((uint32_t)runCount + 1);
}

void PpmModel::BinaryMiss(uint16_t* prob) {
    uint32_t state = currentContext + CTX_ONLY_STATE;
    uint32_t b = *prob;
    interval.lowCount = b;
    b = (uint16_t)(b - ((b + 32) >> PPM_PERIOD_BITS));
    *prob = (uint16_t)b;
    interval.highCount = PPM_BIN_SCALE;
    interval.scale = PPM_BIN_SCALE;
    initialEscape = ESCAPE_BY_PROB[(b >> 10) & 15];
    maskedCount = 1;
    symbolMask[Symbol(state)] = maskStamp;
    lastHit = 0;
    lastState = 0;
}

// ---- the first context of a step

void PpmModel::FirstHit() {
    uint32_t ctx = currentContext;
    uint32_t state = States(ctx);
    uint32_t hi = Freq(state);
    interval.scale = FreqSum(ctx);
    interval.lowCount = 0;
    interval.highCount = hi;
    lastHit = 2 * hi > interval.scale ? 1 : 0;
    runCount = (int32_t)((uint32_t)runCount + lastHit);
    lastState = state;
    SetFreq(state, hi + 4);
    SetFreqSum(ctx, FreqSum(ctx) + 4);
    if (hi + 4 > PPM_FREQ_LIMIT)
        Rescale(ctx);
}

void PpmModel::FirstFound(uint32_t state, uint32_t hi) {
    uint32_t ctx = currentContext;
    interval.scale = FreqSum(ctx);
    interval.highCount = hi;
    interval.lowCount = hi - Freq(state);
    lastHit = 0;
    lastState = state;
    SetFreq(state, Freq(state) + 4u);
    SetFreqSum(ctx, FreqSum(ctx) + 4);
    uint32_t before = state - PPM_STATE_SIZE;
    if (Freq(state) > Freq(before)) {
        SwapStates(state, before);
        lastState = before;
        if (Freq(before) > PPM_FREQ_LIMIT)
            Rescale(ctx);
    }
}

void PpmModel::FirstEscape(uint32_t hi) {
    uint32_t ctx = currentContext;
    uint32_t n = SymbolCount(ctx);
    lastHit = 0;
    highBitsFlag = highSymbolFlag[Symbol(lastState)];
    interval.scale = FreqSum(ctx);
    interval.lowCount = hi;
    interval.highCount = interval.scale;
    uint32_t state = States(ctx);
    for (uint32_t i = 0; i < n; i++, state += PPM_STATE_SIZE)
        symbolMask[Symbol(state)] = maskStamp;
    maskedCount = (int32_t)n;
    lastState = 0;
}

// ---- masked contexts

bool PpmModel::EscapeToSuffix() {
    do {
        orderGap++;
        currentContext = Suffix(currentContext);
        if (!ContextValid(currentContext))
            return false;
    } while ((int32_t)SymbolCount(currentContext) == maskedCount);
    return true;
}

SeeContext* PpmModel::MaskedEscapeEstimate() {
    uint32_t ctx = currentContext;
    int32_t n = (int32_t)SymbolCount(ctx);
    int32_t diff = n - maskedCount;
    if (n == 256) {
        interval.scale = 1;
        return &seeFixed;
    }
    int32_t suffixCount = (int32_t)SymbolCount(Suffix(ctx));
    uint32_t column = (diff < suffixCount - n ? 1 : 0) + (FreqSum(ctx) < 11u * (uint32_t)n ? 2 : 0) +
                      (maskedCount > diff ? 4 : 0) + highBitsFlag;
    SeeContext* see = &seeTable[seeRowByDiff[diff - 1]][column];
    uint32_t r = see->sum >> see->shift;
    see->sum = (uint16_t)(see->sum - r);
    interval.scale = r != 0 ? r : 1;
    return see;
}

int32_t PpmModel::CollectUnmasked(uint32_t* states, uint32_t* hi) {
    uint32_t ctx = currentContext;
    int32_t n = (int32_t)SymbolCount(ctx);
    int32_t diff = n - maskedCount;
    const uint8_t* heap = alloc.heap;
    const uint8_t stamp = maskStamp;
    uint32_t state = States(ctx);
    int32_t count = 0;
    uint32_t sum = 0;
    // Branch-free: masked and unmasked states alternate unpredictably (this loop is the hot
    // spot when symbols escape down to the 256-symbol root).
    for (int32_t i = 0; i < n && count < diff; i++, state += PPM_STATE_SIZE) {
        uint32_t unmasked = symbolMask[heap[state + STATE_SYMBOL]] != stamp ? 1 : 0;
        states[count] = state;
        sum += heap[state + STATE_FREQ] & (0u - unmasked);
        count += (int32_t)unmasked;
    }
    *hi = sum;
    return count == diff ? count : 0;
}

void PpmModel::MaskedFound(SeeContext* see, uint32_t state, uint32_t highCount) {
    uint32_t ctx = currentContext;
    interval.highCount = highCount;
    interval.lowCount = highCount - Freq(state);
    if (see->shift < PPM_PERIOD_BITS && --see->count == 0) {
        see->sum = (uint16_t)(see->sum * 2);
        see->count = (uint8_t)(3 << see->shift);
        see->shift++;
    }
    lastState = state;
    SetFreq(state, Freq(state) + 4u);
    SetFreqSum(ctx, FreqSum(ctx) + 4);
    if (Freq(state) > PPM_FREQ_LIMIT)
        Rescale(ctx);
    maskStamp++;
    runCount = runReset;
}

void PpmModel::MaskedEscape(SeeContext* see, const uint32_t* states, int32_t count, uint32_t hi) {
    interval.lowCount = hi;
    interval.highCount = interval.scale;
    for (int32_t i = 0; i < count; i++)
        symbolMask[Symbol(states[i])] = maskStamp;
    see->sum = (uint16_t)(see->sum + interval.scale);
    maskedCount = (int32_t)SymbolCount(currentContext);
}

int32_t PpmModel::FinishSymbol() {
    int32_t symbol = Symbol(lastState);
    uint32_t successor = Successor(lastState);
    if (orderGap == 0 && successor > alloc.textPos) {
        currentContext = topContext = successor;
    } else {
        UpdateModel();
        if (maskStamp == 0) {
            maskStamp = 1;
            memset(symbolMask, 0, sizeof(symbolMask));
        }
    }
    // The next step starts by reading this context: fetch it while the caller stores the
    // symbol (only a position inside the heap is ever formed).
    if (currentContext <= alloc.heapEnd)
        __builtin_prefetch(alloc.heap + currentContext);
    return symbol;
}

// ---- the decoder

bool PpmModel::StartPpmBlock(PpmByteSource* source, int32_t* ppmEscape) {
    uint8_t flags = source->NextByte();
    uint32_t megabytes = 0;
    if (flags & PPM_FLAG_RESTART)
        megabytes = source->NextByte() + 1u;
    else if (!alloc.HasHeap())
        return false;
    if (flags & PPM_FLAG_ESCAPE)
        *ppmEscape = source->NextByte();
    coder.Start(source);
    if (flags & PPM_FLAG_RESTART) {
        int32_t order = (flags & PPM_ORDER_MASK) + 1;
        if (order > 16)
            order = 16 + (order - 16) * 3;
        if (order == 1) {
            ReleaseModel();
            return false;
        }
        if (!StartModel(megabytes, order))
            return false;
    }
    return currentContext != 0;
}

bool PpmModel::DecodeFirstContext() {
    uint32_t ctx = currentContext;
    uint32_t scale = FreqSum(ctx);
    if (!coder.SetScale(scale))
        return false;
    uint32_t state = States(ctx);
    uint32_t hi = Freq(state);
    // The common case, the first state, needs no division.
    if (coder.CountBelow(hi < scale ? hi : scale)) {
        FirstHit();
        return true;
    }
    uint32_t count = coder.Count();
    if (count >= scale || lastState == 0)
        return false;
    const uint8_t* p = alloc.heap + state;
    uint32_t n = SymbolCount(ctx);
    for (uint32_t i = 1; i < n; i++) {
        p += PPM_STATE_SIZE;
        hi += p[STATE_FREQ];
        if (hi > count) {
            FirstFound((uint32_t)(p - alloc.heap), hi);
            return true;
        }
    }
    FirstEscape(hi);
    return true;
}

// The decoder's form of a masked context: one pass adds up the unmasked frequencies (it stops
// once all diff unmasked states are seen, as CollectUnmasked does), and the decoded count is
// then found by a second pass instead of through a list of the collected states.
bool PpmModel::DecodeMaskedContext() {
    uint32_t ctx = currentContext;
    int32_t n = (int32_t)SymbolCount(ctx);
    int32_t diff = n - maskedCount;
    if (diff < 1 || !StatesValid(ctx))
        return false;
    SeeContext* see = MaskedEscapeEstimate();
    const uint8_t* first = alloc.heap + States(ctx);
    const uint8_t* mask = symbolMask;
    const uint8_t stamp = maskStamp;
    const uint8_t* p = first;
    uint32_t hi = 0;
    int32_t count = 0;
    int32_t left = n;
    // Branch-free (masked and unmasked states alternate unpredictably); four at a time while
    // four more unmasked states cannot overshoot diff.
    while (left >= 4 && diff - count >= 4) {
        uint32_t u0 = mask[p[0]] != stamp ? 1 : 0;
        uint32_t u1 = mask[p[6]] != stamp ? 1 : 0;
        uint32_t u2 = mask[p[12]] != stamp ? 1 : 0;
        uint32_t u3 = mask[p[18]] != stamp ? 1 : 0;
        hi += (p[1] & (0u - u0)) + (p[7] & (0u - u1)) + (p[13] & (0u - u2)) + (p[19] & (0u - u3));
        count += (int32_t)(u0 + u1 + u2 + u3);
        p += 4 * PPM_STATE_SIZE;
        left -= 4;
    }
    for (; left > 0 && count < diff; left--, p += PPM_STATE_SIZE) {
        uint32_t u = mask[p[0]] != stamp ? 1 : 0;
        hi += p[1] & (0u - u);
        count += (int32_t)u;
    }
    if (count != diff)
        return false;
    const uint8_t* end = p;
    interval.scale += hi;
    if (!coder.SetScale(interval.scale))
        return false;
    uint32_t target = coder.Count();
    if (target >= interval.scale)
        return false;
    if (target >= hi) {
        interval.lowCount = hi;
        interval.highCount = interval.scale;
        // Marking the masked ones again changes nothing.
        for (p = first; p != end; p += PPM_STATE_SIZE)
            symbolMask[p[0]] = stamp;
        see->sum = (uint16_t)(see->sum + interval.scale);
        maskedCount = n;
        return true;
    }
    // A masked state adds nothing, so the sum first passes target on an unmasked state; it
    // does so before end, as target < hi.
    uint32_t sum = 0;
    for (p = first;; p += PPM_STATE_SIZE) {
        sum += p[1] & (0u - (mask[p[0]] != stamp ? 1u : 0u));
        if (sum > target)
            break;
    }
    MaskedFound(see, (uint32_t)(p - alloc.heap), sum);
    return true;
}

int32_t PpmModel::DecodePpmSymbol() {
    if (coder.source == nullptr || !ContextValid(currentContext))
        return -1;
    if (SymbolCount(currentContext) != 1) {
        // The suffix is read on an escape and by most model updates.
        uint32_t suffix = Suffix(currentContext);
        if (suffix <= alloc.heapEnd)
            __builtin_prefetch(alloc.heap + suffix);
        if (!StatesValid(currentContext) || !DecodeFirstContext())
            return -1;
    } else {
        uint16_t* prob = BinaryProbability();
        if (!coder.SetBinaryScale())
            return -1;
        if (coder.CountBelow(*prob))
            BinaryHit(prob);
        else
            BinaryMiss(prob);
    }
    coder.Consume(interval);
    while (lastState == 0) {
        coder.Normalize();
        if (!EscapeToSuffix() || !DecodeMaskedContext())
            return -1;
        coder.Consume(interval);
    }
    int32_t symbol = FinishSymbol();
    coder.Normalize();
    return symbol;
}
