// The archive's read buffer. What is held always ends where the file stands, so a seek into
// it only moves the cursor; anything else (a seek elsewhere, a failure, a close) drops it.
// Reads larger than the next fill go straight to the caller, as they would without a buffer.
#include "archive/buffered_input.h"

#include <string.h>
#include "platform/containers.h"
#include "platform/disk_file.h"
#include "platform/fault.h"

BufferedInput::BufferedInput(DiskFile& file)
    : file(file), data(nullptr), start(0), filled(0), taken(0), nextFill(INPUT_FIRST_FILL),
      positionKnown(false), closeCount(file.closeCount) {}

BufferedInput::~BufferedInput() {
    if (data != nullptr)
        HeapRelease(data);
}

void BufferedInput::Drop(bool keepPosition) {
    // Dropping held bytes moves the position back to where the file stands only when
    // nothing held was left untaken; otherwise the file must be asked again.
    if (keepPosition && positionKnown && taken == filled)
        start += filled;
    else
        positionKnown = false;
    filled = 0;
    taken = 0;
    closeCount = file.closeCount;
}

void BufferedInput::CheckStillOpen() {
    if (file.closeCount != closeCount) {
        Drop(false);
        nextFill = INPUT_FIRST_FILL;
    }
}

void BufferedInput::Opened() {
    Drop(false);
    start = 0;
    positionKnown = true;
    nextFill = INPUT_FIRST_FILL;
}

int64_t BufferedInput::Position() {
    CheckStillOpen();
    if (!file.IsOpen())
        return file.Position();
    if (positionKnown)
        return start + taken;
    int64_t position = file.Position();
    if (position >= 0) {
        start = position;
        positionKnown = true;
    }
    return position;
}

bool BufferedInput::Seek(int origin, int64_t offset) {
    CheckStillOpen();
    if (!file.IsOpen())
        return file.Seek(origin, offset);
    if (origin == FILE_CURRENT && positionKnown) {
        // Wrapping: a hostile sum ends negative and fails in the file's seek, as it did there.
        offset = (int64_t)((uint64_t)(start + taken) + (uint64_t)offset);
        origin = FILE_BEGIN;
    }
    if (origin == FILE_BEGIN && positionKnown && offset >= start && offset - start <= filled) {
        taken = (int32_t)(offset - start);
        return true;
    }
    // A short hop forward keeps the fill size of a sequential run; a real jump starts small.
    bool hop = origin == FILE_BEGIN && positionKnown && offset > start + filled &&
               offset - (start + filled) <= INPUT_BUFFER_CAPACITY;
    if (!hop)
        nextFill = INPUT_FIRST_FILL;
    Drop(false);
    bool ok = file.Seek(origin, offset);
    if (ok && origin == FILE_BEGIN) {
        start = offset;
        positionKnown = true;
    }
    return ok;
}

int32_t BufferedInput::Read(void* out, int32_t size) {
    CheckStillOpen();
    if (!file.IsOpen() || size <= 0 || Position() < 0) {
        Drop(false);
        return file.Read(out, size);
    }
    uint8_t* to = (uint8_t*)out;
    int32_t done = 0;
    while (done < size) {
        int32_t held = filled - taken;
        if (held > 0) {
            int32_t n = held < size - done ? held : size - done;
            memcpy(to + done, data + taken, (size_t)n);
            taken += n;
            done += n;
            continue;
        }
        Drop(true);
        int32_t want = size - done;
        if (want >= nextFill) {
            // One system read, as the file alone would do; a short one means the end.
            int32_t got = file.Read(to + done, want);
            if (got < 0) {
                Drop(false);
                return -1;
            }
            start += got;
            done += got;
            break;
        }
        if (data == nullptr) {
            data = (uint8_t*)HeapAllocate(INPUT_BUFFER_CAPACITY);
            if (data == nullptr)
                FaultOutOfMemory();
        }
        int32_t got = file.Read(data, nextFill);
        if (got < 0) {
            Drop(false);
            return -1;
        }
        if (nextFill < INPUT_BUFFER_CAPACITY)
            nextFill *= 2;
        filled = got;
        if (got == 0)
            break;
    }
    return done;
}

KeptInputPosition::KeptInputPosition(BufferedInput& input, DiskFile& file)
    : input(input), file(file), position(input.Position()), closeCount(file.closeCount) {}

KeptInputPosition::~KeptInputPosition() {
    if (file.closeCount == closeCount && position >= 0)
        input.Seek(FILE_BEGIN, position);
}
