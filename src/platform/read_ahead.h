// Reading the next small files on a second thread while the caller works on the ones before:
// opening, reading and closing a file of a few kilobytes costs the system about as much time
// as packing it takes, and the two can run side by side. Files are read in the order listed,
// each once and whole, holding at most about `budget` bytes the caller has not taken yet.
// Only the system's files are read ahead: none while a FileSource is installed.
#pragma once
#include <stddef.h>

#include "platform/platform_types.h"
#include "platform/worker_thread.h"

struct ReadAheadFile {
    const char* name;        // null: not a file to read (the caller has it another way)
    const wchar16* wideName;  // may be null or empty
    uint64_t size;            // the size seen when the list was made
};

enum ReadAheadResult {
    READ_AHEAD_NOT_READ,  // the caller reads the file itself: too large, grown, not listed,
                          // not openable or readable (the caller's own try reports why), or
                          // reading ahead is not running
    READ_AHEAD_READ,      // data holds the whole file as read
};

struct ReadAheadTaken {
    ReadAheadResult result = READ_AHEAD_NOT_READ;
    uint8_t* data = nullptr;  // READ_AHEAD_READ: from malloc, for the taker to free
    size_t size = 0;
};

class FileReadAhead {
public:
    FileReadAhead();
    // Stops the reading, waits for it and frees what was not taken.
    ~FileReadAhead();
    // Starts reading files[0..count) (the array must outlive the reading); files of more than
    // largest bytes are left to the caller. False when no thread could be started: every Take
    // then says READ_AHEAD_NOT_READ.
    bool Start(const ReadAheadFile* files, size_t count, size_t largest, size_t budget);
    // The file at index, waiting for it when it is next. Indexes must rise from call to call;
    // files passed over are dropped.
    ReadAheadTaken Take(size_t index);
    // The most bytes held at once so far (read and not yet taken).
    size_t MostHeld();

private:
    FileReadAhead(const FileReadAhead&) = delete;
    FileReadAhead& operator=(const FileReadAhead&) = delete;
    static void Run(void* self);
    void ReadAll();
    void Stop();

    struct Slot {
        size_t index;
        ReadAheadTaken taken;
    };
    static const size_t SLOTS = 256;
    // Takes the oldest slot out of the ring (under the lock).
    ReadAheadTaken PopFront();

    const ReadAheadFile* files;
    size_t count;
    size_t largest;
    size_t budget;
    bool running;
    bool stopping;    // under the lock
    bool readerWaits;  // under the lock: for room
    bool takerWaits;   // under the lock: for a file
    size_t next;      // under the lock: the index the reader has not finished yet
    size_t held;      // under the lock: bytes in the slots
    size_t mostHeld;
    Slot slots[SLOTS];  // under the lock: a ring of what was read, in index order
    size_t first;
    size_t used;
    SharedLock lock;
    WorkerThread thread;  // last: stopped and joined before the rest goes
};
