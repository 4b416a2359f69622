// Filters in the LZ encoder. An entry's first bytes decide its plan (filter_detect.h); bytes in
// the plan's range are collected block by block, transformed, and enter the window filtered,
// as the decoder will hold them; a record (symbol 257) announces each block before the first
// token that could reach into it, with the block's distance ahead of that point.
#include <string.h>

#include "pack/forward_filters.h"
#include "pack/lz_encoder.h"
#include "unpack/standard_filters.h"

namespace {

// While a block waits for its record, parse steps end this far ahead, so the record's offset
// stays small (far below the window, where the decoder would take it for the next round).
const uint32_t ANNOUNCE_SPAN = 16384;
// Tokens that start before a parse step's limit reach at most this far past it.
const uint32_t ANNOUNCE_REACH = 2 * MAX_MATCH;
// A sample or pixel block is sent filtered when that saves at least this share of its
// order-0 size.
const double TRIAL_GAIN = 0.05;

}  // namespace

void LzEncoder::StartEntryFilters() {
    entryFilters = filtersEnabled;
    planned = false;
    entryTaken = 0;
    stage.SetCount(0);
    memset(&plan, 0, sizeof(plan));
    plan.type = STD_NONE;
}

void LzEncoder::StageBytes(const uint8_t* data, size_t size) {
    // An empty piece may come with no buffer at all, which memcpy must not be given.
    if (size == 0)
        return;
    int32_t at = stage.count;
    stage.AddItems((int32_t)size);
    memcpy(stage.items + at, data, size);
}

bool LzEncoder::PlanFromStage(PackedSink* out) {
    planned = true;
    if (stage.count == 0)
        return true;
    plan = DetectFilter(stage.items, (size_t)stage.count, level);
    // The bytes looked at take the same way as the rest.
    GrowArray<uint8_t> head;
    head.CopyFrom(stage);
    stage.SetCount(0);
    return FeedStaged(head.items, (size_t)head.count, out);
}

bool LzEncoder::FeedStaged(const uint8_t* data, size_t size, PackedSink* out) {
    if (!planned) {
        size_t room = FILTER_DETECT_BYTES - (size_t)stage.count;
        size_t n = size < room ? size : room;
        StageBytes(data, n);
        data += n;
        size -= n;
        if ((size_t)stage.count < FILTER_DETECT_BYTES)
            return true;
        if (!PlanFromStage(out))
            return false;
    }
    while (size > 0) {
        uint64_t at = entryTaken + (uint64_t)stage.count;
        uint64_t regionEnd = plan.length > UINT64_MAX - plan.start ? UINT64_MAX
                                                                   : plan.start + plan.length;
        if (plan.type == STD_NONE || at >= regionEnd || at < plan.start) {
            // Outside the filtered range (the stage is empty there).
            uint64_t n = size;
            if (plan.type != STD_NONE && at < plan.start && plan.start - at < n)
                n = plan.start - at;
            if (!FeedWindow(data, (size_t)n, out))
                return false;
            entryTaken += n;
            data += n;
            size -= (size_t)n;
            continue;
        }
        uint64_t want = plan.blockBytes - (uint32_t)stage.count;
        if (regionEnd - at < want)
            want = regionEnd - at;
        size_t n = size < want ? size : (size_t)want;
        StageBytes(data, n);
        data += n;
        size -= n;
        if (n == want && !FlushStagedBlock(out))
            return false;
    }
    return true;
}

bool LzEncoder::FinishStaged(PackedSink* out) {
    if (!entryFilters)
        return true;
    if (!planned && !PlanFromStage(out))
        return false;
    return stage.count == 0 || FlushStagedBlock(out);
}

bool LzEncoder::FlushStagedBlock(PackedSink* out) {
    uint32_t size = (uint32_t)stage.count;
    bool ok = size >= MIN_FILTER_BLOCK ? FilterAndQueue(stage.items, size, out)
                                       : FeedWindow(stage.items, size, out);
    entryTaken += size;
    stage.SetCount(0);
    return ok;
}

bool LzEncoder::FilterAndQueue(uint8_t* block, uint32_t size, PackedSink* out) {
    PendingFilter p;
    memset(&p, 0, sizeof(p));
    FilterInvocation& f = p.invocation;
    f.type = plan.type;
    f.blockLength = size;
    scratch.SetCount((int32_t)size);
    uint8_t* filtered = scratch.items;
    bool usable = true;
    switch (plan.type) {
    case STD_X86_CALL:
    case STD_X86_CALL_JUMP:
        if (plan.trial && !LooksLikeX86Code(block, size)) {
            // Data of no known format: a table of records, perhaps.
            uint32_t stride = ChooseDeltaStride(block, size, level);
            if (stride == 0)
                return FeedWindow(block, size, out);
            f.type = STD_DELTA;
            ForwardDelta(block, size, stride, filtered);
            f.registers[0] = stride;
            f.registerMask = 1;
            break;
        }
        memcpy(filtered, block, size);
        usable = ForwardX86(filtered, size, (uint32_t)entryTaken, plan.type == STD_X86_CALL_JUMP);
        break;
    case STD_AUDIO_PREDICT:
        ForwardAudio(block, size, plan.channels, filtered);
        f.registers[0] = plan.channels;
        f.registerMask = 1;
        break;
    case STD_DELTA:
        ForwardDelta(block, size, plan.channels, filtered);
        f.registers[0] = plan.channels;
        f.registerMask = 1;
        break;
    case STD_RGB_PREDICT:
        usable = ForwardRgb(block, size, plan.rowBytes, 0, filtered);
        f.registers[0] = plan.rowBytes;
        f.registerMask = 1;
        break;
    default:
        usable = false;
        break;
    }
    bool media = plan.type != STD_X86_CALL && plan.type != STD_X86_CALL_JUMP;
    if (usable && media && plan.trial)
        usable = ByteEntropyBits(filtered, size) <
                 (1.0 - TRIAL_GAIN) * ByteEntropyBits(block, size);
    if (!usable)
        return FeedWindow(block, size, out);
    // The block lands at the window's end; a slide before its first byte moves both alike.
    p.start = end;
    pendingFilters.Push(p);
    stats.filterBlocks++;
    return FeedWindow(filtered, size, out);
}

void LzEncoder::ParseAnnouncing(uint32_t limit) {
    if (pendingFirst < pendingFilters.count && !BlockFull()) {
        if (limit - pos > ANNOUNCE_SPAN)
            limit = pos + ANNOUNCE_SPAN;
        uint32_t reach = limit + ANNOUNCE_REACH;
        while (pendingFirst < pendingFilters.count && pendingFilters[pendingFirst].start < reach) {
            PendingFilter& p = pendingFilters[pendingFirst++];
            p.invocation.offset = p.start - pos;
            LzToken t;
            t.symbol = (uint16_t)SYMBOL_FILTER_RECORD;
            t.distance = (uint32_t)recordBytes.count;
            // The book holds a program for every standard type, so every record can be sent.
            programBook.WriteRecord(p.invocation, &recordBytes);
            t.lengthOffset = (uint16_t)((uint32_t)recordBytes.count - t.distance);
            tokens[tokenCount++] = t;
        }
        if (pendingFirst == pendingFilters.count) {
            pendingFilters.SetCount(0);
            pendingFirst = 0;
        }
    }
    Parse(limit);
}
