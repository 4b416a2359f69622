// Named byte blocks read through DiskFile: a handle is an index into the table of open
// cursors, each with its own position, so a file may be open several times at once.
#include "platform/memory_files.h"

#include <string.h>

MemoryFiles::MemoryFiles() {
    Clear();
}

// Marks every file slot free by emptying its name, which is how Put and Open tell a free slot, and
// frees every cursor with file -1. Data pointers are only dropped, never freed, because the bytes
// belong to the caller.
void MemoryFiles::Clear() {
    for (File& f : files) {
        f.name[0] = 0;
        f.data = nullptr;
        f.size = 0;
    }
    for (Cursor& c : cursors) {
        c.file = -1;
        c.position = 0;
    }
}

// The name must be 1..63 bytes so that it fits with its terminator. The first loop finds a file of
// the same name, which is then replaced; the second takes an empty slot only when no such file was
// found. As a result a name is never held twice.
bool MemoryFiles::Put(const char* name, const uint8_t* data, size_t size) {
    size_t length = strlen(name);
    if (length == 0 || length >= (size_t)MEMORY_FILE_NAME_SIZE)
        return false;
    File* slot = nullptr;
    for (File& f : files)
        if (strcmp(f.name, name) == 0)
            slot = &f;
    for (File& f : files)
        if (slot == nullptr && f.name[0] == 0)
            slot = &f;
    if (slot == nullptr)
        return false;
    memcpy(slot->name, name, length + 1);
    slot->data = data;
    slot->size = size;
    return true;
}

// Opening hands out the lowest free cursor, starting at position 0. It fails when the name is
// unknown or all 16 cursors are in use. Opening the same file twice gives two independent
// positions.
bool MemoryFiles::Open(const char* name, intptr_t* handle) {
    int found = -1;
    for (int i = 0; i < MEMORY_FILE_SLOTS; i++)
        if (files[i].name[0] != 0 && strcmp(files[i].name, name) == 0)
            found = i;
    if (found < 0)
        return false;
    for (int i = 0; i < MEMORY_OPEN_SLOTS; i++)
        if (cursors[i].file < 0) {
            cursors[i].file = found;
            cursors[i].position = 0;
            *handle = i;
            return true;
        }
    return false;
}

// This is the only check of a caller's handle. Out-of-range or closed handles give null, so Close,
// Read, Seek and Position fail instead of indexing past the table.
MemoryFiles::Cursor* MemoryFiles::CursorOf(intptr_t handle) {
    if (handle < 0 || handle >= MEMORY_OPEN_SLOTS || cursors[handle].file < 0)
        return nullptr;
    return &cursors[handle];
}

bool MemoryFiles::Close(intptr_t handle) {
    Cursor* c = CursorOf(handle);
    if (c == nullptr)
        return false;
    c->file = -1;
    return true;
}

// Reading copies at most the bytes left after the position. For example, with a 100-byte file,
// position 90 and size 32, n is 10 and the position becomes 100. A position at or past the end
// gives 0, as at end of file.
int32_t MemoryFiles::Read(intptr_t handle, void* buffer, int32_t size) {
    Cursor* c = CursorOf(handle);
    if (c == nullptr || size < 0)
        return -1;
    const File& f = files[c->file];
    if (c->position >= (int64_t)f.size)
        return 0;
    int64_t left = (int64_t)f.size - c->position;
    int32_t n = left < size ? (int32_t)left : size;
    memcpy(buffer, f.data + c->position, (size_t)n);
    c->position += n;
    return n;
}

// The base is the file size for FILE_END, the position for FILE_CURRENT, and 0 otherwise. The
// upper bound keeps base + offset from overflowing int64_t.
bool MemoryFiles::Seek(intptr_t handle, int origin, int64_t offset) {
    Cursor* c = CursorOf(handle);
    if (c == nullptr)
        return false;
    int64_t base = origin == FILE_END ? (int64_t)files[c->file].size
                   : origin == FILE_CURRENT ? c->position : 0;
    // A target before the start fails as on a disk file; one past any sane size too.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && offset > INT64_MAX / 2 - base))
        return false;
    c->position = base + offset;
    return true;
}

bool MemoryFiles::Position(intptr_t handle, int64_t* position) {
    Cursor* c = CursorOf(handle);
    if (c == nullptr)
        return false;
    *position = c->position;
    return true;
}
