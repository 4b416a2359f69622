// Where the archive writer's bytes go: an output file, or memory for tests. Besides appending,
// a sink can go back to one remembered place once and overwrite what was written there, which
// is how a file header gets the sizes and CRC known only after its data.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

class ByteSink {
public:
    virtual ~ByteSink() {}
    // Appends all bytes; false on failure.
    virtual bool Write(const void* data, size_t size) = 0;
    // Bytes written so far.
    virtual uint64_t Position() const = 0;
    // Remembers the current end as the place OverwriteRemembered writes to.
    virtual bool Remember() = 0;
    // Overwrites size bytes at the remembered place, then appends again at the end.
    virtual bool OverwriteRemembered(const void* data, size_t size) = 0;
};

// An output file through stdio. Positions are kept with fgetpos/fsetpos, which are 64-bit on
// every system we build for, so archives beyond 4 GiB work on 32-bit Windows as well.
// The bytes go to a temporary name beside the file asked for, which gets its name only once it
// is complete: an interrupted run never leaves something that looks like a whole archive.
class FileSink : public ByteSink {
public:
    FileSink() {}
    ~FileSink() override;
    // Creates the temporary file for path (an existing file at path is left alone until Commit).
    bool Create(const char* path);
    // Flushes and closes under the temporary name; false when any write or the close failed.
    bool CloseUnnamed();
    // Gives the closed file its name, replacing what was there.
    bool Commit();
    // CloseUnnamed, then Commit.
    bool Close();
    // Closes and deletes the temporary file (an unfinished archive).
    void Discard();
    const std::string& TemporaryPath() const { return temporaryPath; }
    // Another owner has named (or will delete) the closed temporary file.
    void Forget() { temporaryPath.clear(); }

    bool Write(const void* data, size_t size) override;
    uint64_t Position() const override { return position; }
    bool Remember() override;
    bool OverwriteRemembered(const void* data, size_t size) override;

private:
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    // Hands the held bytes to the file; the remembered place's file position is taken on the
    // way when it is among them.
    bool Drain();
    bool WriteThrough(const uint8_t* data, size_t size);

    FILE* file = nullptr;
    std::string path;
    std::string temporaryPath;  // empty once committed
    uint64_t position = 0;
    // Bytes not yet handed to the file: a header is patched here, without going back and
    // forth in the file, while its entry's data is still held (every small file's is).
    std::vector<uint8_t> held;
    uint64_t heldFrom = 0;       // offset of held[0]
    fpos_t remembered;
    uint64_t rememberedOffset = 0;
    bool hasRemembered = false;
    bool rememberedInFile = false;  // remembered holds the place's position in the file
    bool failed = false;
};

class MemorySink : public ByteSink {
public:
    bool Write(const void* data, size_t size) override;
    uint64_t Position() const override { return bytes.size(); }
    bool Remember() override;
    bool OverwriteRemembered(const void* data, size_t size) override;

    std::vector<uint8_t> bytes;

private:
    size_t remembered = 0;
    bool hasRemembered = false;
};
