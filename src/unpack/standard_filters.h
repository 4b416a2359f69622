// The seven common filter programs, recognized by code size and CRC-32 when a program is prepared
// and then run natively instead of being interpreted.
#pragma once
#include <stdint.h>

class FilterMachine;

enum StandardFilterType {
    STD_NONE = 0,
    STD_X86_CALL = 1,
    STD_X86_CALL_JUMP = 2,
    STD_IA64_BRANCH = 3,
    STD_RGB_PREDICT = 4,
    STD_AUDIO_PREDICT = 5,
    STD_DELTA = 6,
    STD_TEXT_UPCASE = 7
};

struct StandardFilterEntry {
    uint32_t codeSize;
    uint32_t codeCrc;
    int type;
};
const int STANDARD_FILTER_COUNT = 7;
extern const StandardFilterEntry STANDARD_FILTER_TABLE[STANDARD_FILTER_COUNT];

// The type of the first table row whose code size and CRC-32 (of all `size` bytes) match, or
// STD_NONE.
int FindStandardFilter(const uint8_t* code, uint32_t size);

// Runs a standard filter on the machine's memory and registers: the block is at address 0, its
// length in R4; R0, R1 and R6 are parameters. Types STD_NONE and above STD_TEXT_UPCASE do
// nothing. Works for any register values. Precondition: machine->HasMemory().
void RunStandardFilter(FilterMachine* machine, int type);

// ---- pieces shared with the packer's forward filters

// The target word after a call or jump byte as the x86 filters restore it; `offset` is the
// word's position in the entry (block position + R6).
uint32_t X86DecodeTarget(uint32_t stored, uint32_t offset);

// Adds (encode) or subtracts the bundle number from the branch targets of 16-byte IA-64
// bundles; the bundles are those starting below size - 21. Precondition: data has size bytes
// plus 4 readable bytes after bundle size - 22 (always true for size >= 21).
void ConvertIa64Branches(uint8_t* data, uint32_t size, uint32_t firstBundle, bool encode);

// The per-pixel predictor of the RGB filter: the neighbour (left, upper, upper-left) closest to
// left + upper - upperLeft, preferring left, then upper.
uint32_t RgbPredict(uint32_t prev, uint32_t upper, uint32_t upperLeft);

// One channel's state of the audio filter's adaptive predictor.
struct AudioPredictor {
    // Advances the delta history and returns the predicted byte (0..255). Call once per byte,
    // before Update.
    uint32_t Predict();
    // Takes the output byte's value `p` (only its low 8 bits count) and the stored byte `cur`,
    // and adapts the weights every 32 bytes.
    void Update(uint32_t p, uint32_t cur);

    uint32_t prevByte = 0;
    int32_t prevDelta = 0, d1 = 0, d2 = 0, d3 = 0;
    int32_t k1 = 0, k2 = 0, k3 = 0;
    uint32_t dif[7] = {0, 0, 0, 0, 0, 0, 0};
    uint32_t count = 0;
};
