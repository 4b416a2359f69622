// The PPM context model of PPM blocks: order-n prediction with secondary escape estimation and
// binary contexts, over the heap of ppm_allocator.h. The LZ decoder drives it through
// StartPpmBlock and DecodePpmSymbol; the packer's encoder runs the same model through the
// shared coding steps, so both sides evolve identically.
#pragma once
#include <stdint.h>

#include "unpack/ppm_allocator.h"
#include "unpack/range_coder.h"

const uint32_t PPM_FREQ_LIMIT = 124;      // a frequency above this rescales the context
const uint32_t PPM_BIN_SCALE = 0x4000;    // total of a binary context
const uint32_t PPM_INTERVAL = 128;
const int32_t PPM_PERIOD_BITS = 7;
const int32_t PPM_MAX_DEPTH = 64;         // longest list kept while building successors
const int32_t PPM_MAX_ORDER = 64;
const uint32_t PPM_FALLBACK_MEGABYTES = 1;
const int32_t PPM_FALLBACK_ORDER = 2;

// PPM block header flags (the first byte of a PPM block).
const uint8_t PPM_FLAG_BLOCK = 0x80;      // the block is PPM (seen by the table reader)
const uint8_t PPM_FLAG_ESCAPE = 0x40;     // a new escape symbol follows
const uint8_t PPM_FLAG_RESTART = 0x20;    // restart the model: memory size byte follows
const uint8_t PPM_ORDER_MASK = 0x1F;

// Layout of the heap objects (offsets from the object's position).
const uint32_t PPM_STATE_SIZE = 6;        // symbol u8, freq u8, successor u32
const uint32_t STATE_SYMBOL = 0;
const uint32_t STATE_FREQ = 1;
const uint32_t STATE_SUCCESSOR = 2;
const uint32_t CTX_SYMBOL_COUNT = 0;      // u16
const uint32_t CTX_ONLY_STATE = 2;        // the single state when symbolCount is 1
const uint32_t CTX_FREQ_SUM = 2;          // u16, otherwise
const uint32_t CTX_STATES = 4;            // u32 position of the state array, otherwise
const uint32_t CTX_SUFFIX = 8;            // u32

struct SeeContext {
    uint16_t sum;
    uint8_t shift;
    uint8_t count;
};

class PpmModel {
public:
    PpmModel();
    ~PpmModel();
    PpmModel(const PpmModel&) = delete;
    PpmModel& operator=(const PpmModel&) = delete;

    // ---- the LZ decoder's calls
    // Reads the block header from source, starting with the flag byte whose bit 7 marked the
    // block, and starts the range decoder on source (kept for DecodePpmSymbol; it must live
    // as long as the model decodes from it). A 0x40 flag stores the new escape symbol in
    // *ppmEscape. False when the block continues a model that does not exist, or when the
    // order code gives order 1 (the heap is then released).
    bool StartPpmBlock(PpmByteSource* source, int32_t* ppmEscape);
    // The next byte (0..255), or -1 when the data is damaged.
    int32_t DecodePpmSymbol();
    // After a -1: a fresh order-2 model in a 1 MiB heap.
    void ResetToFallback();
    bool HasModel() const { return currentContext != 0; }

    // ---- model set-up, shared with the packer's encoder
    // StartAllocator (megabytes, 1..256) and InitModel (order, 2..64). False for a heap size
    // outside 1..256; running out of system memory ends the run (FaultOutOfMemory).
    bool StartModel(uint32_t megabytes, int32_t order);
    // Precondition: a heap exists.
    void InitModel(int32_t order);
    // Frees the heap; no model is left.
    void ReleaseModel();

    // ---- coding steps shared by the decoder and the encoder. Each step that settles a
    // symbol or an escape leaves its interval in `interval` for the range coder.
    bool ContextValid(uint32_t ctx) const { return ctx > alloc.textPos && ctx <= alloc.heapEnd; }
    uint32_t SymbolCount(uint32_t ctx) const { return alloc.Get16(ctx + CTX_SYMBOL_COUNT); }
    uint32_t FreqSum(uint32_t ctx) const { return alloc.Get16(ctx + CTX_FREQ_SUM); }
    uint32_t States(uint32_t ctx) const { return alloc.Get32(ctx + CTX_STATES); }
    uint32_t Suffix(uint32_t ctx) const { return alloc.Get32(ctx + CTX_SUFFIX); }
    uint8_t Symbol(uint32_t state) const { return alloc.heap[state + STATE_SYMBOL]; }
    uint8_t Freq(uint32_t state) const { return alloc.heap[state + STATE_FREQ]; }
    uint32_t Successor(uint32_t state) const { return alloc.Get32(state + STATE_SUCCESSOR); }
    // The states array of a multi-state context lies in the valid part of the heap.
    bool StatesValid(uint32_t ctx) const {
        uint32_t n = SymbolCount(ctx);
        uint32_t states = States(ctx);
        return n >= 2 && n <= 256 && states > alloc.textPos && states <= alloc.heapEnd &&
               states + n * PPM_STATE_SIZE <= alloc.heapEnd + UNIT_SIZE;
    }

    // Binary context (one state): the probability slot of the prediction, then one of the
    // two outcomes.
    uint16_t* BinaryProbability();
    void BinaryHit(uint16_t* prob);
    void BinaryMiss(uint16_t* prob);
    // First context of a step (two or more states, nothing masked): the first state, a later
    // state p with cumulative frequency hi up to and including it, or the escape with hi the
    // total of all states.
    void FirstHit();
    void FirstFound(uint32_t state, uint32_t hi);
    void FirstEscape(uint32_t hi);
    // After an escape: moves to the next shorter context with unmasked symbols; false when the
    // chain leaves the valid heap (damaged data) or ends.
    bool EscapeToSuffix();
    // Masked context: the escape estimate (interval.scale, and the SEE cell to adapt), then
    // the unmasked states in array order with their frequency total. The count of collected
    // states is returned, 0 when the context is inconsistent.
    SeeContext* MaskedEscapeEstimate();
    int32_t CollectUnmasked(uint32_t* states, uint32_t* hi);
    // The symbol is collected state `state`, whose cumulative frequency (up to and including
    // it, in collection order) is highCount; or the escape, hi being the collected total.
    void MaskedFound(SeeContext* see, uint32_t state, uint32_t highCount);
    void MaskedEscape(SeeContext* see, const uint32_t* states, int32_t count, uint32_t hi);
    // After the symbol is settled: update the model, return the symbol.
    int32_t FinishSymbol();

    // ---- state (public for the encoder and for tests)
    uint32_t currentContext = 0;
    uint32_t topContext = 0;
    uint32_t lastState = 0;       // position of the last decoded symbol's state; 0: escape
    int32_t maskedCount = 0;
    int32_t initialEscape = 0;
    int32_t orderGap = 0;
    int32_t modelOrder = 0;
    int32_t runCount = 0;
    int32_t runReset = 0;
    uint8_t symbolMask[256];
    uint8_t seeRowByDiff[256];
    uint8_t binIndexByCount[256];
    uint8_t highSymbolFlag[256];
    uint8_t maskStamp = 0;
    uint8_t lastHit = 0;
    uint8_t highBitsFlag = 0;
    uint16_t binaryProb[128][64];
    SeeContext seeTable[25][16];
    SeeContext seeFixed;
    PpmInterval interval;
    uint32_t restartCount = 0;    // restarts after heap exhaustion (for tests and statistics)
    RangeDecoder coder;
    PpmAllocator alloc;

private:
    bool DecodeFirstContext();
    bool DecodeMaskedContext();
    void ResetModel();
    void Restart();
    void Rescale(uint32_t ctx);
    void UpdateModel();
    uint32_t BuildSuccessors(bool skip, uint32_t p1);
    uint32_t FindState(uint32_t ctx, uint8_t symbol) const;
    void SwapStates(uint32_t a, uint32_t b);
    void SetFreq(uint32_t state, uint32_t freq) { alloc.heap[state + STATE_FREQ] = (uint8_t)freq; }
    void SetFreqSum(uint32_t ctx, uint32_t sum) { alloc.Set16(ctx + CTX_FREQ_SUM, (uint16_t)sum); }
};
