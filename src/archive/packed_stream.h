// The pipe between an entry's packed bytes in the archive and its unpacked bytes: reads the
// packed data (across volumes), decrypts it, and delivers the output to a file or a memory
// buffer while keeping both CRCs, reporting progress and keeping the user interface alive.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "crypt/aes.h"
#include "platform/containers.h"
#include "unpack/unpack_io.h"

class ArchiveReader;
class DiskFile;
struct EntryHeader;
struct VolumeHandOver;

class PackedStream : public UnpackIo {
public:
    PackedStream();  // Reset included
    ~PackedStream() override;
    PackedStream(const PackedStream&) = delete;
    PackedStream& operator=(const PackedStream&) = delete;

    // Every field back to its starting value (decryption off, CRCs all ones, no files).
    void Reset();
    // A null argument leaves its field unchanged.
    void SetFiles(ArchiveReader* archive, DiskFile* destination);
    // Decryption on with the entry's unpack version as method when the password is not
    // empty; salt is null for entries without one. Versions below 29 set no key.
    void SetDecryption(int32_t method, const char* password, const uint8_t* salt,
                       bool keepHashInput);
    // Unpacked data goes to out (emptied first), which grows as the data comes, up to limit
    // bytes: a header's claimed size is never allocated before the data is there.
    void SetUnpackToMemory(GrowArray<uint8_t>* out, uint32_t limit);

    // Up to count packed bytes of the entry: the number delivered, 0 at its end, -1 on
    // failure. The buffer must have room for count rounded up to 16 (decryption works on
    // whole blocks).
    int32_t ReadPacked(uint8_t* buffer, int32_t count) override;
    void WriteUnpacked(const uint8_t* data, size_t count) override;
    // Reads every packed byte of a stored entry and writes at most unpackedSize of them;
    // a negative size writes its low 32 bits per round.
    void CopyStored(int64_t unpackedSize);
    // Goes on with the entry's piece in the next volume (after SwitchToNextVolume).
    void ApplyHandOver(const VolumeHandOver& handOver);

    bool toMemory;
    uint32_t memoryRemaining;
    GrowArray<uint8_t>* memoryOut;
    int64_t packedRemaining;      // of the current volume piece
    bool showProgress;
    bool testMode;                // count and checksum, write nothing
    bool skipUnpackedCrc;
    ArchiveReader* sourceArchive;
    DiskFile* destFile;
    const EntryHeader* subHeader; // null: the archive's current file header
    bool continuedInNext;
    bool nextVolumeMissing;
    int64_t archiveSize;
    int64_t packedRead;           // of the current piece
    int64_t unpackedWritten;
    uint32_t unpackedCrc;         // running registers, never complemented here
    uint32_t packedCrc;
    int32_t decryptMethod;        // 0: decryption off
    BlockDecryptor decryptState;
};
