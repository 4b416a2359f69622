// The reader thread of FileReadAhead and the taking side. The reader waits on channel 0 for
// room, the taker on channel 1 for the file it wants. A reader that ran out of room goes on
// only once half of it is free again, so that the two sides do not wake each other for every
// file.
#include "platform/read_ahead.h"

#include <stdlib.h>

#include "platform/disk_file.h"
#include "platform/platform_internal.h"

namespace {

const int ROOM = 0;
const int FILE_READ = 1;
const int32_t READ_STEP = 1 << 20;

// Reads the whole file into a block one byte larger than its listed size, so a file that did
// not grow ends with a short read and needs no read just to see its end. Anything else (no
// such file now, a failed read, a file grown past the block, no memory) is left to the caller.
ReadAheadTaken ReadWhole(const ReadAheadFile& file) {
    ReadAheadTaken taken;
    intptr_t handle;
    if (!SysOpenExisting(file.name, file.wideName, false, false, &handle))
        return taken;
    size_t room = (size_t)file.size + 1;
    uint8_t* data = static_cast<uint8_t*>(malloc(room));
    size_t got = 0;
    while (data != nullptr && got < room) {
        size_t want = room - got < (size_t)READ_STEP ? room - got : (size_t)READ_STEP;
        int32_t n = SysRead(handle, data + got, (int32_t)want);
        if (n < 0)
            break;
        got += (size_t)n;
        if (n == 0 || ((size_t)n < want && got >= (size_t)file.size)) {
            taken.result = READ_AHEAD_READ;
            break;
        }
    }
    SysClose(handle);
    if (taken.result == READ_AHEAD_READ) {
        taken.data = data;
        taken.size = got;
    } else {
        free(data);
    }
    return taken;
}

}  // namespace

FileReadAhead::FileReadAhead()
    : files(nullptr), count(0), largest(0), budget(0), running(false), stopping(false),
      readerWaits(false), takerWaits(false), next(0), held(0), mostHeld(0), first(0), used(0) {}

FileReadAhead::~FileReadAhead() {
    Stop();
    while (used > 0)
        free(PopFront().data);
}

bool FileReadAhead::Start(const ReadAheadFile* list, size_t listCount, size_t largestSize,
                          size_t budgetBytes) {
    if (running || !lock.Ready() || FileSourceInstalled())
        return false;
    files = list;
    count = listCount;
    largest = largestSize;
    budget = budgetBytes;
    running = thread.Start(Run, this);
    return running;
}

void FileReadAhead::Stop() {
    if (!running)
        return;
    lock.Lock();
    stopping = true;
    lock.Wake(ROOM);
    lock.Unlock();
    thread.Join();
    running = false;
}

void FileReadAhead::Run(void* self) {
    static_cast<FileReadAhead*>(self)->ReadAll();
}

void FileReadAhead::ReadAll() {
    for (size_t i = 0; i < count; i++) {
        const ReadAheadFile& file = files[i];
        bool wanted = file.name != nullptr && file.size <= (uint64_t)largest;
        size_t need = wanted ? (size_t)file.size + 1 : 0;
        lock.Lock();
        while (!stopping && wanted && used > 0 && (used == SLOTS || held + need > budget)) {
            readerWaits = true;
            lock.Wait(ROOM);
            readerWaits = false;
        }
        bool stop = stopping;
        lock.Unlock();
        if (stop)
            return;
        ReadAheadTaken taken;
        if (wanted)
            taken = ReadWhole(file);
        lock.Lock();
        if (taken.result != READ_AHEAD_NOT_READ) {
            Slot& slot = slots[(first + used) % SLOTS];
            slot.index = i;
            slot.taken = taken;
            used++;
            held += taken.size;
            mostHeld = held > mostHeld ? held : mostHeld;
        }
        next = i + 1;
        if (takerWaits)
            lock.Wake(FILE_READ);
        lock.Unlock();
    }
}

ReadAheadTaken FileReadAhead::PopFront() {
    ReadAheadTaken taken = slots[first].taken;
    slots[first].taken = ReadAheadTaken();
    held -= taken.size;
    first = (first + 1) % SLOTS;
    used--;
    return taken;
}

ReadAheadTaken FileReadAhead::Take(size_t index) {
    ReadAheadTaken taken;
    if (!running)
        return taken;
    lock.Lock();
    for (;;) {
        while (used > 0 && slots[first].index < index)
            free(PopFront().data);
        bool found = used > 0 && slots[first].index == index;
        if (found)
            taken = PopFront();
        if (readerWaits && used <= SLOTS / 2 && held <= budget / 2)
            lock.Wake(ROOM);
        if (found || next > index || next >= count || stopping)
            break;  // passed over by the reader, or never to be read: not read ahead
        takerWaits = true;
        lock.Wait(FILE_READ);
        takerWaits = false;
    }
    lock.Unlock();
    return taken;
}

size_t FileReadAhead::MostHeld() {
    if (!lock.Ready())
        return mostHeld;
    lock.Lock();
    size_t most = mostHeld;
    lock.Unlock();
    return most;
}
