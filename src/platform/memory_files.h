// MemoryFiles: a FileSource of a few named, read-only byte blocks (archives and their volumes
// held in memory), so that the fuzz targets and tests read archives without any file on disk.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "platform/disk_file.h"

const int MEMORY_FILE_SLOTS = 8;
const int MEMORY_FILE_NAME_SIZE = 64;
const int MEMORY_OPEN_SLOTS = 16;

class MemoryFiles : public FileSource {
public:
    MemoryFiles();
    // Adds or replaces the file of that name; the bytes are not copied and must stay valid while
    // the file may be opened. False when every slot is taken or the name is too long.
    bool Put(const char* name, const uint8_t* data, size_t size);
    // Forgets every file and every open handle (handles left open by an aborted run included).
    void Clear();

    bool Open(const char* name, intptr_t* handle) override;
    bool Close(intptr_t handle) override;
    int32_t Read(intptr_t handle, void* buffer, int32_t size) override;
    bool Seek(intptr_t handle, int origin, int64_t offset) override;
    bool Position(intptr_t handle, int64_t* position) override;

private:
    struct File {
        char name[MEMORY_FILE_NAME_SIZE];
        const uint8_t* data;
        size_t size;
    };
    struct Cursor {
        int file;          // -1: slot free
        int64_t position;  // may stand past the end, as on a disk file
    };
    Cursor* CursorOf(intptr_t handle);

    File files[MEMORY_FILE_SLOTS];
    Cursor cursors[MEMORY_OPEN_SLOTS];
};
