// Native versions of the seven common filter programs. Each works on the machine's memory, one
// pass over the block; register values come from the stream, so every index is kept inside memory.
#include "unpack/standard_filters.h"

#include <string.h>

#include "platform/crc32.h"
#include "unpack/filter_vm.h"

const StandardFilterEntry STANDARD_FILTER_TABLE[STANDARD_FILTER_COUNT] = {
    {53, 0xAD576887u, STD_X86_CALL},       {57, 0x3CD7E57Eu, STD_X86_CALL_JUMP},
    {120, 0x3769893Fu, STD_IA64_BRANCH},   {29, 0x0E06077Du, STD_DELTA},
    {149, 0x1C2C5DC8u, STD_RGB_PREDICT},   {216, 0xBC85E701u, STD_AUDIO_PREDICT},
    {40, 0x46B9C560u, STD_TEXT_UPCASE},
};

namespace {

const uint32_t RESULT_SIZE_ADDR = GLOBAL_AREA_ADDR + 0x1C;
const uint32_t RESULT_POS_ADDR = GLOBAL_AREA_ADDR + 0x20;
// Filters that write their output after the block need room for twice the block.
const uint32_t SPLIT_FILTER_LIMIT = 0x1E000;
const uint32_t X86_ADDRESS_SPAN = 0x1000000;

const uint8_t IA64_TEMPLATE_MASKS[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};

inline uint32_t GetLe32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

inline void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

inline bool IsNegative(uint32_t v) {
    return (v & 0x80000000u) != 0;
}

inline uint32_t AbsDiff(int32_t v) {
    return v < 0 ? (uint32_t)(-(int64_t)v) : (uint32_t)v;
}

// ---------------------------------------------------------------- x86 calls and jumps

// 0x80 in each byte of w that is zero, and 0 in every other byte (exact, no carries between
// bytes).
inline uint64_t ZeroBytes(uint64_t w) {
    const uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((w & low7) + low7) | w | low7);
}

void RunX86(FilterMachine* m, bool jumpsToo) {
    uint32_t size = m->regs[4];
    uint32_t base = m->regs[6];
    if (size >= GLOBAL_AREA_ADDR || size < 4)
        return;
    uint8_t* mem = m->memory;
    const uint32_t end = size - 4;  // bytes from here on are never a call byte
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // With jumps, 0xE8 and 0xE9 are both 0xE9 once bit 0 is set.
    const uint64_t orMask = jumpsToo ? 0x0101010101010101ull : 0;
    const uint64_t callBytes = jumpsToo ? 0xE9E9E9E9E9E9E9E9ull : 0xE8E8E8E8E8E8E8E8ull;
#endif
    for (uint32_t pos = 0; pos < end;) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // Eight bytes at a time to the next call byte (the first byte is the lowest).
        if (pos + 8 <= end) {
            uint64_t w;
            memcpy(&w, mem + pos, 8);
            uint64_t calls = ZeroBytes((w | orMask) ^ callBytes);
            if (calls == 0) {
                pos += 8;
                continue;
            }
            pos += (uint32_t)__builtin_ctzll(calls) >> 3;
        }
#endif
        uint8_t b = mem[pos++];
        if (b != 0xE8 && !(b == 0xE9 && jumpsToo))
            continue;
        PutLe32(mem + pos, X86DecodeTarget(GetLe32(mem + pos), pos + base));
        pos += 4;
    }
}

// ---------------------------------------------------------------- IA-64 branches

uint32_t GetBitField(const uint8_t* bundle, uint32_t bitPos, uint32_t bits) {
    return (GetLe32(bundle + bitPos / 8) >> (bitPos & 7)) & ((1u << bits) - 1);
}

void SetBitField(uint8_t* bundle, uint32_t bitPos, uint32_t bits, uint32_t value) {
    uint8_t* p = bundle + bitPos / 8;
    uint32_t shift = bitPos & 7;
    uint32_t mask = ((1u << bits) - 1) << shift;
    PutLe32(p, (GetLe32(p) & ~mask) | ((value << shift) & mask));
}

void RunIa64(FilterMachine* m) {
    uint32_t size = m->regs[4];
    if (size >= GLOBAL_AREA_ADDR)
        return;
    ConvertIa64Branches(m->memory, size, m->regs[6] >> 4, false);
}

// ---------------------------------------------------------------- delta

void RunDelta(FilterMachine* m) {
    uint32_t size = m->regs[4];
    uint32_t channels = m->regs[0];
    m->WriteWord(RESULT_POS_ADDR, size);
    if (size >= SPLIT_FILTER_LIMIT)
        return;
    uint8_t* mem = m->memory;
    uint32_t src = 0;
    // A channel at or past the block length has no bytes, so the count is capped there.
    uint32_t usedChannels = channels < size ? channels : size;
    for (uint32_t c = 0; c < usedChannels; c++) {
        uint8_t prev = 0;
        for (uint64_t d = (uint64_t)size + c; d < 2 * (uint64_t)size; d += channels) {
            prev = (uint8_t)(prev - mem[src++]);
            mem[d] = prev;
        }
    }
}

// ---------------------------------------------------------------- RGB

void RunRgb(FilterMachine* m) {
    uint32_t size = m->regs[4];
    uint32_t width = m->regs[0] - 3;
    uint32_t posR = m->regs[1];
    m->WriteWord(RESULT_POS_ADDR, size);
    if (size >= SPLIT_FILTER_LIMIT || IsNegative(posR))
        return;
    uint8_t* mem = m->memory;
    uint32_t src = 0;
    for (uint32_t c = 0; c < 3; c++) {
        uint32_t prev = 0;
        for (uint32_t i = c; i < size; i += 3) {
            uint32_t predicted = prev;
            uint32_t upper = i - width;
            if (!IsNegative(upper) && upper >= 3) {
                // The width comes from the stream; a row above that is not inside the output
                // is read wherever it lands in memory, never outside it.
                uint32_t u = mem[(size + upper) & FILTER_MEMORY_MASK];
                uint32_t ul = mem[(size + upper - 3) & FILTER_MEMORY_MASK];
                predicted = RgbPredict(prev, u, ul);
            }
            prev = (predicted - mem[src++]) & 0xFF;
            mem[size + i] = (uint8_t)prev;
        }
    }
    uint8_t* dest = mem + size;
    for (uint32_t i = posR; size >= 2 && i < size - 2; i += 3) {
        uint8_t g = dest[i + 1];
        dest[i] = (uint8_t)(dest[i] + g);
        dest[i + 2] = (uint8_t)(dest[i + 2] + g);
    }
}

// ---------------------------------------------------------------- audio

void RunAudio(FilterMachine* m) {
    uint32_t size = m->regs[4];
    uint32_t channels = m->regs[0];
    m->WriteWord(RESULT_POS_ADDR, size);
    if (size >= SPLIT_FILTER_LIMIT)
        return;
    uint8_t* mem = m->memory;
    uint32_t src = 0;
    uint32_t usedChannels = channels < size ? channels : size;
    for (uint32_t c = 0; c < usedChannels; c++) {
        AudioPredictor predictor;
        for (uint64_t i = c; i < size; i += channels) {
            uint32_t cur = mem[src++];
            uint32_t p = predictor.Predict() - cur;
            mem[size + i] = (uint8_t)p;
            predictor.Update(p, cur);
        }
    }
}

// ---------------------------------------------------------------- text upper case

void RunUpcase(FilterMachine* m) {
    uint32_t size = m->regs[4];
    if (size >= SPLIT_FILTER_LIMIT)
        return;
    uint8_t* mem = m->memory;
    uint32_t src = 0, dst = size;
    while (src < size) {
        uint8_t b = mem[src++];
        if (b == 2) {
            // A trailing escape reads the byte after the block, which is still inside memory.
            b = mem[src++];
            if (b != 2)
                b = (uint8_t)(b - 32);
        }
        mem[dst++] = b;
    }
    m->WriteWord(RESULT_SIZE_ADDR, dst - size);
    m->WriteWord(RESULT_POS_ADDR, size);
}

} // namespace

// ---------------------------------------------------------------- shared with the packer

void ConvertIa64Branches(uint8_t* data, uint32_t size, uint32_t firstBundle, bool encode) {
    if (size < 21)
        return;
    uint32_t bundleNumber = firstBundle;
    for (uint32_t pos = 0; pos < size - 21; pos += 16, bundleNumber++) {
        uint8_t* bundle = data + pos;
        int t = (bundle[0] & 0x1F) - 16;
        if (t < 0 || IA64_TEMPLATE_MASKS[t] == 0)
            continue;
        for (uint32_t k = 0; k < 3; k++) {
            if ((IA64_TEMPLATE_MASKS[t] & (1u << k)) == 0)
                continue;
            uint32_t start = k * 41 + 5;
            if (GetBitField(bundle, start + 37, 4) != 5)
                continue;
            uint32_t offset = GetBitField(bundle, start + 13, 20);
            offset = encode ? offset + bundleNumber : offset - bundleNumber;
            SetBitField(bundle, start + 13, 20, offset & 0xFFFFF);
        }
    }
}

uint32_t X86DecodeTarget(uint32_t stored, uint32_t offset) {
    // Written without branches: which case applies follows no pattern the processor can learn.
    uint32_t ifNegative = IsNegative(stored + offset) ? 0 : X86_ADDRESS_SPAN;
    uint32_t ifPositive = stored < X86_ADDRESS_SPAN ? 0u - offset : 0;
    return stored + (IsNegative(stored) ? ifNegative : ifPositive);
}

uint32_t RgbPredict(uint32_t prev, uint32_t upper, uint32_t upperLeft) {
    int32_t p = (int32_t)prev + (int32_t)upper - (int32_t)upperLeft;
    uint32_t pa = AbsDiff(p - (int32_t)prev);
    uint32_t pb = AbsDiff(p - (int32_t)upper);
    uint32_t pc = AbsDiff(p - (int32_t)upperLeft);
    if (pa <= pb && pa <= pc)
        return prev;
    return pb <= pc ? upper : upperLeft;
}

uint32_t AudioPredictor::Predict() {
    d3 = d2;
    d2 = prevDelta - d1;
    d1 = prevDelta;
    // The deltas stay within -255..255 and the weights within -17..16: no int overflow.
    return ((8 * prevByte + (uint32_t)(k1 * d1 + k2 * d2 + k3 * d3)) >> 3) & 0xFF;
}

void AudioPredictor::Update(uint32_t p, uint32_t cur) {
    prevDelta = (int8_t)(uint8_t)(p - prevByte);
    prevByte = p & 0xFF;

    int32_t d = (int8_t)(uint8_t)cur * 8;
    dif[0] += AbsDiff(d);
    dif[1] += AbsDiff(d - d1);
    dif[2] += AbsDiff(d + d1);
    dif[3] += AbsDiff(d - d2);
    dif[4] += AbsDiff(d + d2);
    dif[5] += AbsDiff(d - d3);
    dif[6] += AbsDiff(d + d3);

    if ((count++ & 0x1F) != 0)
        return;
    uint32_t minDif = dif[0], best = 0;
    dif[0] = 0;
    for (uint32_t j = 1; j < 7; j++) {
        if (dif[j] < minDif) {
            minDif = dif[j];
            best = j;
        }
        dif[j] = 0;
    }
    switch (best) {
    case 1: if (k1 >= -16) k1--; break;
    case 2: if (k1 < 16) k1++; break;
    case 3: if (k2 >= -16) k2--; break;
    case 4: if (k2 < 16) k2++; break;
    case 5: if (k3 >= -16) k3--; break;
    case 6: if (k3 < 16) k3++; break;
    default: break;
    }
}

int FindStandardFilter(const uint8_t* code, uint32_t size) {
    uint32_t crc = 0;
    bool crcDone = false;
    for (int i = 0; i < STANDARD_FILTER_COUNT; i++) {
        if (STANDARD_FILTER_TABLE[i].codeSize != size)
            continue;
        if (!crcDone) {
            crc = ~Crc32Update(0xFFFFFFFFu, code, size);
            crcDone = true;
        }
        if (STANDARD_FILTER_TABLE[i].codeCrc == crc)
            return STANDARD_FILTER_TABLE[i].type;
    }
    return STD_NONE;
}

void RunStandardFilter(FilterMachine* machine, int type) {
    switch (type) {
    case STD_X86_CALL: RunX86(machine, false); break;
    case STD_X86_CALL_JUMP: RunX86(machine, true); break;
    case STD_IA64_BRANCH: RunIa64(machine); break;
    case STD_DELTA: RunDelta(machine); break;
    case STD_RGB_PREDICT: RunRgb(machine); break;
    case STD_AUDIO_PREDICT: RunAudio(machine); break;
    case STD_TEXT_UPCASE: RunUpcase(machine); break;
    default: break;
    }
}
