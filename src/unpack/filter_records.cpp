// Filter records: reading them from the LZ bit stream or the PPM symbol stream, scheduling the
// invocations they announce, and running every fully decoded block through its program when
// the window is flushed, so that the program's result takes the block's place in the output.
#include "unpack/filter_records.h"

#include <string.h>

#include <new>

#include "platform/fault.h"
#include "unpack/lz_decoder.h"
#include "unpack/ppm_model.h"

// Global area offsets, from GLOBAL_AREA_ADDR.
const uint32_t GLOBAL_BLOCK_LENGTH = 0x1C;  // in: block length; out: result size
// Out: the filter-memory address of the result. RunFilter reads it back masked, together with the
// size that the program leaves at GLOBAL_BLOCK_LENGTH.
const uint32_t GLOBAL_RESULT_POS = 0x20;
// RunFilter writes the output byte count here before every run, as two 32-bit halves with the low
// half first.
const uint32_t GLOBAL_WRITTEN_LOW = 0x24;
const uint32_t GLOBAL_WRITTEN_HIGH = 0x28;
const uint32_t GLOBAL_EXEC_COUNT = 0x2C;
// Out: how many user-data bytes past the fixed 64 the program wants kept for the next run of the
// same filter number. RunFilter caps it at MAX_USER_GLOBALS.
const uint32_t GLOBAL_KEEP_SIZE = 0x30;
// Invocations waiting for their blocks. A stream can announce filters for blocks it never
// completes, a few bits each: without a bound that is unbounded memory, and quadratic time
// in every flush. Our packer keeps only a handful pending.
const int32_t MAX_PENDING_FILTERS = 8192;

// An allocation failure goes to FaultOutOfMemory, so callers use the result without checking it
// for null.
static Filter* NewFilter() {
    Filter* f = new (std::nothrow) Filter();
    if (f == nullptr)
        FaultOutOfMemory();
    return f;
}

// An invocation's program stays at its null default, so Release frees null pointers there; only a
// program entry owns blocks.
static void DeleteFilter(Filter* f) {
    if (f == nullptr)
        return;
    f->program.Release();
    delete f;
}

// Stores the word little-endian, the same layout FilterMachine::ReadWord uses, so words placed in
// globalData read back unchanged once they are copied into filter memory.
static void PutWord(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// ============================================================== filter state

FilterState::FilterState() {}

FilterState::~FilterState() {
    Clear();
}

void FilterState::Clear() {
    for (int32_t i = 0; i < programs.count; i++)
        DeleteFilter(programs[i]);
    for (int32_t i = 0; i < pending.count; i++)
        DeleteFilter(pending[i]);
    programs.Clear();
    pending.Clear();
    // AddFilter pushes onto programs and oldFilterLengths together, so both lists are emptied
    // together and stay the same length.
    oldFilterLengths.Clear();
    // Resetting to 0 makes the next record without bit 0x80 refer to filter 0, which then becomes
    // a new program.
    lastFilter = 0;
}

void LzDecoder::ClearFilters() {
    filters.Clear();
}

// ============================================================== records

bool LzDecoder::ReadFilterRecordLz() {
    // The low 3 bits of the first byte give the body length. Values 0..5 mean 1..6 bytes, 6 means
    // the next byte plus 7, and 7 means a 16-bit length; e.g. first = 0x86 followed by the byte 3
    // gives 10.
    uint32_t first = GetBits(8);
    uint32_t length = (first & 7) + 1;
    if (length == 7)
        length = GetBits(8) + 7;
    else if (length == 8)
        length = GetBits(16);
    GrowArray<uint8_t>& bytes = filters.recordBytes;
    // The body is copied out so that AddFilter can parse it with its own reader, independent of
    // the LZ input position.
    bytes.SetCount((int32_t)length);
    for (uint32_t i = 0; i < length; i++) {
        // When the packed input is within a byte of its end and cannot be refilled, the record is
        // dropped unless this is its last byte.
        if (inputPos >= inputEnd - 1 && !RefillInput() && i + 1 < length)
            return false;
        bytes[(int32_t)i] = (uint8_t)GetBits(8);
    }
    return AddFilter(first, bytes.items, length);
}

bool LzDecoder::ReadFilterRecordPpm() {
    // Same layout as the LZ form, but each byte arrives as one PPM symbol; a -1 from the model
    // abandons the record.
    int32_t first = ppm->DecodePpmSymbol();
    if (first == -1)
        return false;
    uint32_t length = (uint32_t)(first & 7) + 1;
    if (length == 7) {
        int32_t s = ppm->DecodePpmSymbol();
        if (s == -1)
            return false;
        length = (uint32_t)s + 7;
    } else if (length == 8) {
        int32_t high = ppm->DecodePpmSymbol();
        if (high == -1)
            return false;
        int32_t low = ppm->DecodePpmSymbol();
        if (low == -1)
            return false;
        // The 16-bit length arrives high symbol first; e.g. 0x01 then 0x02 gives 258.
        length = (uint32_t)high * 256 + (uint32_t)low;
    }
    GrowArray<uint8_t>& bytes = filters.recordBytes;
    bytes.SetCount((int32_t)length);
    for (uint32_t i = 0; i < length; i++) {
        int32_t s = ppm->DecodePpmSymbol();
        if (s == -1)
            return false;
        bytes[(int32_t)i] = (uint8_t)s;
    }
    return AddFilter((uint32_t)first, bytes.items, length);
}

// Removes the invocations that have run, keeping the order of the others; a flush ends with
// it, so that between flushes the list holds only waiting invocations and a new one goes last.
static void PackPending(GrowArray<Filter*>& pending) {
    int32_t kept = 0;
    for (int32_t i = 0; i < pending.count; i++)
        if (pending[i] != nullptr)
            pending[kept++] = pending[i];
    pending.SetCount(kept);
}

// Reads a record body byte, refusing to read within 3 bytes of the record buffer's end.
static bool ReadRecordByte(BitReader& r, uint8_t* out) {
    // The 3-byte margin keeps the three-byte peek of GetBits inside the first INPUT_BUFFER_SIZE
    // bytes. Past a short record, Load has zero-filled the buffer, so reads see zeros up to this
    // margin.
    if (r.inputPos + 3 >= INPUT_BUFFER_SIZE)
        return false;
    *out = (uint8_t)r.GetBits(8);
    return true;
}

bool LzDecoder::AddFilter(uint32_t first, const uint8_t* bytes, uint32_t length) {
    BitReader& r = filters.recordReader;
    // Load zero-fills everything past the record, so the unchecked ReadVarNumber calls below read
    // zeros once the record runs out.
    r.Load(bytes, length);
    // Filter memory is allocated at the first record, so every invocation that becomes pending has
    // memory to run in.
    filters.machine.AllocateMemory();

    uint32_t n;
    // Bit 0x80 means an explicit filter number follows, stored plus one. A stored 0 discards every
    // program and invocation and defines filter 0 anew; without the bit, the last number used
    // repeats.
    if (first & 0x80) {
        n = ReadVarNumber(r);
        if (n == 0)
            ClearFilters();
        else
            n--;
    } else {
        n = filters.lastFilter;
    }
    // n may equal the count, which defines a new program; e.g. with 3 programs, n = 3 adds a
    // fourth and n = 4 is rejected.
    if (n > (uint32_t)filters.programs.count || n > (uint32_t)filters.oldFilterLengths.count)
        return false;
    if (filters.pending.count >= MAX_PENDING_FILTERS)
        return false;
    filters.lastFilter = n;
    bool newProgram = n == (uint32_t)filters.programs.count;
    if (newProgram) {
        if (n >= MAX_FILTER_PROGRAMS)
            return false;
        filters.programs.Push(NewFilter());
        filters.oldFilterLengths.Push(0);
    } else {
        // Each reuse increments the entry's count. The invocation copies that count, and the
        // program sees it in register 5 and at GLOBAL_EXEC_COUNT.
        filters.programs[(int32_t)n]->execCount++;
    }
    Filter* entry = filters.programs[(int32_t)n];
    Filter* f = NewFilter();
    f->programIndex = n;
    // The invocation is queued before the rest of the record is parsed, so a record that fails
    // below leaves it pending with the fields set so far.
    filters.pending.Push(f);
    f->execCount = entry->execCount;

    // The offset is relative to decodePos, and bit 0x40 adds 258. E.g. decodePos 0x100 and offset
    // 10 with the bit give a blockStart of 0x20C, wrapped by WINDOW_MASK.
    uint32_t offset = ReadVarNumber(r);
    if (first & 0x40)
        offset += 258;
    f->blockStart = (decodePos + offset) & WINDOW_MASK;
    // Without bit 0x20 the length last used with this filter number repeats; for a new number that
    // is the 0 pushed above.
    f->blockLength = (first & 0x20) ? ReadVarNumber(r) : filters.oldFilterLengths[(int32_t)n];
    // E.g. writePos 100, decodePos 150 and offset 60: the 50 unflushed bytes are at most 60, so
    // the next flush skips this invocation once.
    f->nextWindow = writePos != decodePos && ((writePos - decodePos) & WINDOW_MASK) <= offset;
    filters.oldFilterLengths[(int32_t)n] = f->blockLength;

    memset(f->initRegisters, 0, sizeof(f->initRegisters));
    f->initRegisters[3] = GLOBAL_AREA_ADDR;
    f->initRegisters[4] = f->blockLength;
    f->initRegisters[5] = f->execCount;
    // A 7-bit mask follows, and bit k gives register k an explicit value that overrides the
    // defaults just set.
    if (first & 0x10) {
        uint32_t mask = r.GetBits(7);
        for (int k = 0; k < 7; k++)
            if (mask & (1u << k))
                f->initRegisters[k] = ReadVarNumber(r);
    }

    if (newProgram) {
        uint32_t size = ReadVarNumber(r);
        // Program code of 1..0xFFFF bytes is accepted. It is read with the margin check, so code
        // reaching the end of the record buffer fails the record.
        if (size == 0 || size >= 0x10000)
            return false;
        GrowArray<uint8_t>& code = filters.codeBytes;
        code.SetCount((int32_t)size);
        for (uint32_t i = 0; i < size; i++)
            if (!ReadRecordByte(r, &code[(int32_t)i]))
                return false;
        // Leaves the zeroed program that PrepareProgram requires.
        entry->program.Release();
        filters.machine.PrepareProgram(code.items, size, &entry->program);
    }
    // Static data is copied into the invocation only for 1..0x1FFF bytes; RunFilter trims it
    // further to the room left after the globals.
    if (entry->program.staticSize >= 1 && entry->program.staticSize <= 0x1FFF) {
        f->staticData.SetCount((int32_t)entry->program.staticSize);
        memcpy(f->staticData.items, entry->program.staticData, entry->program.staticSize);
    }

    // Layout of the fixed 64 bytes: registers 0..6 at offsets 0..24, the block length at 0x1C and
    // the exec count at 0x2C.
    f->globalData.SetCount((int32_t)FIXED_GLOBALS);
    uint8_t* g = f->globalData.items;
    memset(g, 0, FIXED_GLOBALS);
    for (int k = 0; k < 7; k++)
        PutWord(g + 4 * k, f->initRegisters[k]);
    PutWord(g + GLOBAL_BLOCK_LENGTH, f->blockLength);
    PutWord(g + GLOBAL_EXEC_COUNT, f->execCount);

    if (first & 0x08) {
        if (r.inputPos + 3 >= INPUT_BUFFER_SIZE)
            return false;
        uint32_t dataSize = ReadVarNumber(r);
        if (dataSize > MAX_USER_GLOBALS)
            return false;
        f->globalData.SetCount((int32_t)(FIXED_GLOBALS + dataSize));
        for (uint32_t i = 0; i < dataSize; i++)
            if (!ReadRecordByte(r, &f->globalData[(int32_t)(FIXED_GLOBALS + i)]))
                return false;
    }
    return true;
}

// ============================================================== running filters

void LzDecoder::RunFilter(Filter* f) {
    FilterMachine& m = filters.machine;
    // An invocation left by a failed record may lack the fixed bytes, and the output-count words
    // are written into them.
    if (f->globalData.count < (int32_t)FIXED_GLOBALS)
        f->globalData.SetCount((int32_t)FIXED_GLOBALS);
    f->initRegisters[6] = (uint32_t)outputWritten;
    PutWord(f->globalData.items + GLOBAL_WRITTEN_LOW, (uint32_t)outputWritten);
    PutWord(f->globalData.items + GLOBAL_WRITTEN_HIGH, (uint32_t)((uint64_t)outputWritten >> 32));

    for (int k = 0; k < 7; k++)
        m.regs[k] = f->initRegisters[k];
    // Globals are capped at the 0x2000-byte global area, and static data goes right after them in
    // whatever room is left. E.g. 64 + 0x1FC0 user bytes fill the area and leave no room for
    // static data.
    uint32_t globalSize = (uint32_t)f->globalData.count;
    if (globalSize > GLOBAL_AREA_SIZE)
        globalSize = GLOBAL_AREA_SIZE;
    memcpy(m.memory + GLOBAL_AREA_ADDR, f->globalData.items, globalSize);
    uint32_t staticSize = (uint32_t)f->staticData.count;
    if (staticSize > GLOBAL_AREA_SIZE - globalSize)
        staticSize = GLOBAL_AREA_SIZE - globalSize;
    if (staticSize > 0)
        memcpy(m.memory + GLOBAL_AREA_ADDR + globalSize, f->staticData.items, staticSize);
    // Register 7 and the flags start from the same values on every run, whatever the previous run
    // left.
    m.regs[7] = FILTER_MEMORY_SIZE;
    m.flags = 0;

    // A record that failed before its program was prepared leaves an entry without commands:
    // running it changes nothing.
    FilterProgram& program = filters.programs[(int32_t)f->programIndex]->program;
    // A run that exhausts its budget disables the entry's shared commands, so later invocations of
    // that number return at once.
    if (program.commandCount > 0 && !m.ExecuteProgram(program.commands, program.commandCount))
        DisableProgram(program.commands, program.commandCount);

    uint32_t pos = m.ReadWord(GLOBAL_AREA_ADDR + GLOBAL_RESULT_POS) & FILTER_MEMORY_MASK;
    uint32_t size = m.ReadWord(GLOBAL_AREA_ADDR + GLOBAL_BLOCK_LENGTH) & FILTER_MEMORY_MASK;
    // E.g. pos 0x3F000 with size 0x1000 reaches 0x40000 and becomes an empty result.
    if (pos + size >= FILTER_MEMORY_SIZE)
        pos = size = 0;
    // The result points into machine memory. It holds only until the next SetFilterMemory or run,
    // so the flush writes it out or chains it before either happens.
    f->resultData = m.memory + pos;
    f->resultSize = size;

    // An empty globalData after the run tells RunWithPersistentData that the program kept nothing.
    f->globalData.SetCount(0);
    uint32_t keep = m.ReadWord(GLOBAL_AREA_ADDR + GLOBAL_KEEP_SIZE);
    if (keep > MAX_USER_GLOBALS)
        keep = MAX_USER_GLOBALS;
    if (keep > 0) {
        f->globalData.SetCount((int32_t)(FIXED_GLOBALS + keep));
        memcpy(f->globalData.items, m.memory + GLOBAL_AREA_ADDR, FIXED_GLOBALS + keep);
    }
}

// Runs one invocation whose input is in filter memory at address 0, carrying the user data
// its program entry keeps from run to run.
void LzDecoder::RunWithPersistentData(Filter* f) {
    // Before the run, the entry's kept user data is spliced in after the invocation's fixed 64
    // bytes. After the run, whatever the program kept goes back to the entry; if it kept nothing,
    // the entry's store is emptied.
    Filter* entry = filters.programs[(int32_t)f->programIndex];
    int32_t kept = entry->globalData.count;
    if (kept > (int32_t)FIXED_GLOBALS) {
        f->globalData.SetCount(kept);
        memcpy(f->globalData.items + FIXED_GLOBALS, entry->globalData.items + FIXED_GLOBALS,
               (size_t)(kept - (int32_t)FIXED_GLOBALS));
    }
    RunFilter(f);
    int32_t produced = f->globalData.count;
    if (produced > (int32_t)FIXED_GLOBALS) {
        if (entry->globalData.count < produced)
            entry->globalData.SetCount(produced);
        memcpy(entry->globalData.items + FIXED_GLOBALS, f->globalData.items + FIXED_GLOBALS,
               (size_t)(produced - (int32_t)FIXED_GLOBALS));
    } else {
        entry->globalData.SetCount(0);
    }
}

// Writes the window from writePos to decodePos, replacing each fully decoded filter block by
// its filters' result. A block that is not complete yet stops the flush at its start.
void LzDecoder::FlushThroughFilters() {
    FilterMachine& m = filters.machine;
    GrowArray<Filter*>& pending = filters.pending;
    // border is the first window byte not yet written, and avail counts the decoded bytes past it,
    // modulo the window.
    uint32_t border = writePos;
    uint32_t avail = (decodePos - border) & WINDOW_MASK;
    for (int32_t i = 0; i < pending.count; i++) {
        Filter* f = pending[i];
        if (f == nullptr)
            continue;
        // Invocations flagged by AddFilter are unflagged and left for the next flush.
        if (f->nextWindow) {
            f->nextWindow = false;
            continue;
        }
        uint32_t start = f->blockStart;
        uint32_t length = f->blockLength;
        // The block starts at or beyond decodePos, counted from border, so it stays pending.
        if (((start - border) & WINDOW_MASK) >= avail)
            continue;
        if (border != start) {
            WriteWindowRange(border, start);
            border = start;
            avail = (decodePos - border) & WINDOW_MASK;
        }
        // The block is not fully decoded. Stopping here keeps writePos at its start so that the
        // next flush resumes there, and clearing the flags of the rest lets them all be considered
        // then.
        if (length > avail) {
            for (int32_t j = i; j < pending.count; j++)
                if (pending[j] != nullptr)
                    pending[j]->nextWindow = false;
            writePos = border;
            PackPending(pending);
            return;
        }
        uint32_t end = (start + length) & WINDOW_MASK;
        // A block that is contiguous or ends exactly at the window end needs one copy. E.g. start
        // = WINDOW_SIZE - 10 with length 30 wraps: 10 bytes come from the window end, then 20 from
        // its start, and end = 20.
        if (start < end || end == 0) {
            m.SetFilterMemory(0, window + start, length);
        } else {
            uint32_t head = WINDOW_SIZE - start;
            m.SetFilterMemory(0, window + start, head);
            m.SetFilterMemory(head, window, end);
        }
        RunWithPersistentData(f);
        const uint8_t* data = f->resultData;
        uint32_t size = f->resultSize;
        DeleteFilter(f);
        pending[i] = nullptr;

        // Further filters on the same block run on the previous result.
        while (i + 1 < pending.count) {
            Filter* next = pending[i + 1];
            if (next == nullptr || next->blockStart != start || next->blockLength != size ||
                next->nextWindow)
                break;
            m.SetFilterMemory(0, data, size);
            RunWithPersistentData(next);
            data = next->resultData;
            size = next->resultSize;
            DeleteFilter(next);
            pending[i + 1] = nullptr;
            i++;
        }
        // Only the last result is written; the window bytes of the block are not, and border jumps
        // to the block end.
        stream->WriteUnpacked(data, size);
        outputWritten += size;
        border = end;
        avail = (decodePos - border) & WINDOW_MASK;
    }
    // The bytes after the last block go out unfiltered, and PackPending then drops the invocations
    // that ran.
    WriteWindowRange(border, decodePos);
    writePos = decodePos;
    PackPending(pending);
}
