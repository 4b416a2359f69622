// Format checks are deliberately narrow: a filter is chosen only for what is surely x86 code,
// PCM samples or 24-bit pixels, and the sample and pixel filters still have to pay block by
// block.
#include "pack/filter_detect.h"

#include <math.h>
#include <string.h>

#include "pack/forward_filters.h"
#include "unpack/standard_filters.h"

namespace {

// Blocks stay below the decoders' size limits: x86 in place, the others with room after it.
const uint32_t X86_BLOCK = 0x30000;
// Blocks of data of no known format are judged one by one: smaller ones follow the parts of
// programs closely.
const uint32_t X86_TRIAL_BLOCK = 0x10000;
const uint32_t SPLIT_BLOCK = 0x1C000;
// Machine code has a near call every few dozen bytes; text has next to none and compressed
// data one in about 32 KiB.
const size_t X86_CALL_SPACING = 2048;
// Tables of records: the deltas must save a quarter of the order-0 size, since LZ often codes
// such tables well as they are.
const int DELTA_MIN_LEVEL = 4;
const double DELTA_WORTH = 0.75;
const uint32_t MAX_DELTA_STRIDE = 32;
const uint32_t DELTA_STRIDES[] = {1, 2, 3, 4, 6, 8, 12, 16, 20, 24, 32};
// The sample and pixel filters cost speed: only the better levels use them.
const int MEDIA_MIN_LEVEL = 3;

// Order-0 bits of size bytes with these byte counts.
double EntropyOfCounts(const uint32_t* counts, size_t size) {
    double bits = 0;
    for (int b = 0; b < 256; b++)
        if (counts[b] != 0)
            bits -= counts[b] * log2((double)counts[b] / (double)size);
    return bits;
}

uint32_t Get16(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8);
}

uint32_t Get32(const uint8_t* p) {
    return Get16(p) | (Get16(p + 2) << 16);
}

FilterPlan NoFilter() {
    FilterPlan plan;
    memset(&plan, 0, sizeof(plan));
    plan.type = STD_NONE;
    return plan;
}

FilterPlan X86Plan() {
    FilterPlan plan = NoFilter();
    plan.type = STD_X86_CALL;
    plan.length = UINT64_MAX;
    plan.blockBytes = X86_BLOCK;
    return plan;
}

bool IsX86Pe(const uint8_t* p, size_t size) {
    if (size < 0x40 || p[0] != 'M' || p[1] != 'Z')
        return false;
    uint32_t at = Get32(p + 0x3C);
    if (at > size - 6 || memcmp(p + at, "PE\0\0", 4) != 0)
        return false;
    uint32_t machine = Get16(p + at + 4);
    return machine == 0x14C || machine == 0x8664;
}

bool IsX86Elf(const uint8_t* p, size_t size) {
    if (size < 20 || memcmp(p, "\x7F" "ELF", 4) != 0 || p[5] != 1)  // little-endian only
        return false;
    uint32_t machine = Get16(p + 18);
    return machine == 3 || machine == 62;
}

// RIFF/WAVE with PCM samples of 8 or 16 bits: the audio filter over the data chunk.
FilterPlan WavePlan(const uint8_t* p, size_t size) {
    if (size < 12 || memcmp(p, "RIFF", 4) != 0 || memcmp(p + 8, "WAVE", 4) != 0)
        return NoFilter();
    uint32_t frame = 0;
    for (size_t at = 12; at + 8 <= size;) {
        uint32_t length = Get32(p + at + 4);
        if (memcmp(p + at, "fmt ", 4) == 0 && length >= 16 && at + 24 <= size) {
            uint32_t format = Get16(p + at + 8);
            uint32_t bits = Get16(p + at + 22);
            frame = Get16(p + at + 20);
            if (format != 1 || (bits != 8 && bits != 16) || frame == 0 || frame > 32)
                return NoFilter();
        } else if (memcmp(p + at, "data", 4) == 0) {
            if (frame == 0)
                return NoFilter();
            FilterPlan plan = NoFilter();
            plan.type = STD_AUDIO_PREDICT;
            plan.start = at + 8;
            plan.length = length;
            plan.channels = frame;
            plan.blockBytes = SPLIT_BLOCK / frame * frame;
            plan.trial = true;
            return plan;
        }
        at += 8 + (size_t)length + (length & 1);
    }
    return NoFilter();
}

// Uncompressed 24-bit bitmaps whose rows hold whole pixels (no padding): the RGB filter.
FilterPlan BitmapPlan(const uint8_t* p, size_t size) {
    if (size < 34 || p[0] != 'B' || p[1] != 'M')
        return NoFilter();
    uint32_t pixels = Get32(p + 10);
    uint32_t header = Get32(p + 14);
    int32_t width = (int32_t)Get32(p + 18);
    int32_t height = (int32_t)Get32(p + 22);
    if (header < 40 || Get16(p + 26) != 1 || Get16(p + 28) != 24 || Get32(p + 30) != 0 ||
        width <= 1 || width > 0x8000 || height == 0 || height < -0x8000 || height > 0x8000)
        return NoFilter();
    uint32_t rowBytes = ((uint32_t)width * 3 + 3) & ~3u;
    if (rowBytes % 3 != 0 || rowBytes > SPLIT_BLOCK)
        return NoFilter();
    FilterPlan plan = NoFilter();
    plan.type = STD_RGB_PREDICT;
    plan.start = pixels;
    plan.length = (uint64_t)rowBytes * (uint32_t)(height < 0 ? -height : height);
    plan.rowBytes = rowBytes;
    plan.blockBytes = SPLIT_BLOCK / rowBytes * rowBytes;
    plan.trial = true;
    return plan;
}

}  // namespace

FilterPlan DetectFilter(const uint8_t* head, size_t size, int level) {
    if (IsX86Pe(head, size) || IsX86Elf(head, size))
        return X86Plan();
    FilterPlan plan = NoFilter();
    if (level >= MEDIA_MIN_LEVEL) {
        plan = WavePlan(head, size);
        if (plan.type == STD_NONE)
            plan = BitmapPlan(head, size);
    }
    if (plan.type == STD_NONE) {
        plan = X86Plan();
        plan.trial = true;
        plan.blockBytes = X86_TRIAL_BLOCK;
    }
    return plan;
}

uint32_t ChooseDeltaStride(const uint8_t* data, size_t size, int level) {
    if (level < DELTA_MIN_LEVEL || size < 2 * MAX_DELTA_STRIDE)
        return 0;
    // Byte-wise differences at each stride, counted without building the filtered block.
    double plain = ByteEntropyBits(data, size);
    double best = plain * DELTA_WORTH;
    uint32_t choice = 0;
    for (uint32_t stride : DELTA_STRIDES) {
        uint32_t counts[256] = {0};
        for (size_t i = 0; i < stride; i++)
            counts[data[i]]++;
        for (size_t i = stride; i < size; i++)
            counts[(uint8_t)(data[i] - data[i - stride])]++;
        double bits = EntropyOfCounts(counts, size);
        if (bits < best) {
            best = bits;
            choice = stride;
        }
    }
    return choice;
}

bool LooksLikeX86Code(const uint8_t* data, size_t size) {
    if (size < 8)
        return false;
    // Every block of every entry is asked, text too: the call bytes are found with memchr, and
    // the answer is known once enough calls are seen.
    size_t needed = size / X86_CALL_SPACING;
    if (needed == 0)
        return true;
    size_t limit = size - 4;  // a call needs its four address bytes
    size_t calls = 0;
    for (size_t i = 0; i < limit;) {
        const void* hit = memchr(data + i, 0xE8, limit - i);
        if (hit == nullptr)
            return false;
        i = (size_t)(static_cast<const uint8_t*>(hit) - data);
        uint8_t top = data[i + 4];
        if (top == 0x00 || top == 0xFF) {
            if (++calls >= needed)
                return true;
            i += 5;
        } else {
            i++;
        }
    }
    return false;
}

double ByteEntropyBits(const uint8_t* data, size_t size) {
    uint32_t counts[256] = {0};
    for (size_t i = 0; i < size; i++)
        counts[data[i]]++;
    return EntropyOfCounts(counts, size);
}
