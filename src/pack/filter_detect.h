// Which standard filter an entry's bytes get, decided from its first bytes: x86 machine code in
// PE and ELF files (and blocks of other data that look like it), the samples of PCM audio files and the pixels of 24-bit bitmaps.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Bytes of an entry's start looked at before deciding (fewer when the entry is shorter).
const size_t FILTER_DETECT_BYTES = 4096;
// Smallest block worth a record.
const uint32_t MIN_FILTER_BLOCK = 4096;

struct FilterPlan {
    int type;              // StandardFilterType; STD_NONE: no filter
    uint64_t start;        // entry offset of the first filtered byte
    uint64_t length;       // bytes filtered from start on (UINT64_MAX: to the entry's end)
    uint32_t blockBytes;   // bytes per block (the last may be shorter)
    uint32_t channels;     // delta and audio: bytes per sample frame
    uint32_t rowBytes;     // RGB: bytes per pixel row
    bool trial;            // each block is filtered only where that pays
};

// Whether a block looks like x86 machine code: enough call bytes whose 32-bit operand is a
// near relative target. Entries of no known format (archives of programs, say) are filtered
// block by block where this holds.
bool LooksLikeX86Code(const uint8_t* data, size_t size);

// head: the entry's first size bytes (all of it when shorter than FILTER_DETECT_BYTES).
// level: 1-5.
FilterPlan DetectFilter(const uint8_t* head, size_t size, int level);

// For a block of no known format at the better levels: the record size (2 to 32 bytes) whose
// byte-wise deltas make the block much cheaper, as in tables of fixed-size records; 0 when no
// size does.
uint32_t ChooseDeltaStride(const uint8_t* data, size_t size, int level);

// Order-0 estimate of the bits size bytes take; the trial of a block compares it for the
// filtered and the plain bytes.
double ByteEntropyBits(const uint8_t* data, size_t size);
