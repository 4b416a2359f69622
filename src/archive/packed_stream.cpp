// The packed data stream: pulls an entry's packed bytes from the archive (following it into
// the next volume), decrypts them, and delivers unpacked bytes to a file or a memory buffer
// while keeping the CRCs, the progress bar and the user interface alive.
#include "archive/packed_stream.h"

#include <string.h>
#include "archive/archive_reader.h"
#include "archive/volume.h"
#include "crypt/key_setup.h"
#include "platform/containers.h"
#include "platform/crc32.h"
#include "platform/disk_file.h"
#include "platform/fault.h"
#include "run/front_end.h"

namespace {

// The buffer CopyStored reads into and writes from on each round. It is a multiple of 16, so
// ReadPacked's rounding up to whole blocks never goes past its end.
const int32_t STORED_COPY_BUFFER = 65536;

// This masks with a power of two, so 17 becomes 32 and 32 stays 32.
int64_t RoundUpToBlock(int64_t size) {
    return (size + (int64_t)AES_BLOCK_SIZE - 1) & ~(int64_t)(AES_BLOCK_SIZE - 1);
}

}  // namespace

PackedStream::PackedStream() {
    Reset();
}

PackedStream::~PackedStream() {}

void PackedStream::Reset() {
    toMemory = false;
    memoryRemaining = 0;
    memoryOut = nullptr;
    packedRemaining = 0;
    showProgress = true;
    testMode = false;
    skipUnpackedCrc = false;
    sourceArchive = nullptr;
    destFile = nullptr;
    subHeader = nullptr;
    continuedInNext = false;
    nextVolumeMissing = false;
    archiveSize = 0;
    packedRead = 0;
    unpackedWritten = 0;
    // Both registers start at all ones, the CRC-32 start value.
    unpackedCrc = 0xFFFFFFFFu;
    packedCrc = 0xFFFFFFFFu;
    decryptMethod = 0;
}

void PackedStream::SetFiles(ArchiveReader* archive, DiskFile* destination) {
    if (archive != nullptr)
        sourceArchive = archive;
    if (destination != nullptr)
        destFile = destination;
}

void PackedStream::SetDecryption(int32_t method, const char* password, const uint8_t* salt,
                                 bool keepHashInput) {
    // A null or empty password leaves decryptMethod at 0, so ReadPacked hands bytes on as read.
    // The key is still set up either way, with the last argument true for versions below 29.
    bool havePassword = password != nullptr && password[0] != 0;
    decryptMethod = havePassword ? method : 0;
    SetPasswordKey(decryptState, password, salt, keepHashInput, method < UNPACK_VERSION_29);
}

void PackedStream::SetUnpackToMemory(GrowArray<uint8_t>* out, uint32_t limit) {
    toMemory = true;
    memoryOut = out;
    memoryOut->SetCount(0);
    memoryRemaining = limit;
}

// The loop only repeats to cross a volume boundary. Each pass reads at most what is left of the
// current piece, and a result smaller than count is normal. Decryption runs once over everything
// delivered, after the loop.
int32_t PackedStream::ReadPacked(uint8_t* buffer, int32_t count) {
    int64_t total = 0;
    int32_t last = 0;
    uint8_t* cursor = buffer;
    while (count > 0) {
        int64_t size = packedRemaining < count ? packedRemaining : count;
        if (sourceArchive == nullptr || !sourceArchive->IsOpen())
            return -1;
        // A negative remainder (a hostile packed size) reads nothing rather than asking the
        // file for a negative count.
        last = size > 0 ? sourceArchive->Read(cursor, (int32_t)size) : 0;
        // The packed CRC is kept only for entries that continue in the next volume, judged from
        // the sub-block being unpacked if one is set.
        const EntryHeader& header = subHeader != nullptr ? *subHeader : sourceArchive->file;
        if (size > 0 && header.HasFlag(ENTRY_CONTINUED_IN_NEXT))
            packedCrc = Crc32Update(packedCrc, cursor, (size_t)size);
        packedRead += last;
        total += last;
        count -= last;
        packedRemaining -= last;
        if (last < 0)
            break;
        cursor += last;
        // Once the piece is used up and the entry goes on, the running packed CRC goes into the
        // volume switch and the next pass reads the new piece into the same buffer. A missing
        // volume fails the whole call.
        if (packedRemaining == 0 && continuedInNext) {
            VolumeHandOver handOver;
            handOver.packedCrc = packedCrc;
            if (!SwitchToNextVolume(*sourceArchive, &handOver)) {
                nextVolumeMissing = true;
                return -1;
            }
            ApplyHandOver(handOver);
            continue;
        }
        break;
    }
    // Progress is the block's offset in this volume plus the packed bytes read of this piece,
    // measured against the volume's size.
    if (showProgress && sourceArchive != nullptr)
        ReportProgress(archiveSize, sourceArchive->blockPos + packedRead);
    int32_t result = -1;
    // For example, a total of 20 decrypts 32 bytes, which is why the buffer needs room for count
    // rounded up to 16.
    if (last != -1) {
        result = (int32_t)total;
        if (decryptMethod != 0)
            DecryptBlocks(decryptState, buffer, (int32_t)RoundUpToBlock(total));
    }
    PollRun();
    return result;
}

void PackedStream::WriteUnpacked(const uint8_t* data, size_t count) {
    // A write that would pass the limit is dropped whole, not cut, and a later smaller write may
    // still fit. The count and CRC below include dropped bytes all the same.
    if (toMemory) {
        if (count > 0 && count <= memoryRemaining) {
            int32_t used = memoryOut->count;
            memoryOut->AddItems((int32_t)count);
            memcpy(memoryOut->items + used, data, count);
            memoryRemaining -= (uint32_t)count;
        }
    } else if (!testMode && destFile != nullptr) {
        destFile->Write(data, count);
    }
    unpackedWritten += (int64_t)count;
    if (!skipUnpackedCrc)
        unpackedCrc = Crc32Update(unpackedCrc, data, count);
    PollRun();
}

// The packed byte count and the packed CRC restart for the new piece. Without a piece in the
// hand-over, packedRemaining keeps its old value.
void PackedStream::ApplyHandOver(const VolumeHandOver& handOver) {
    continuedInNext = handOver.continuedInNext;
    if (handOver.hasPiece)
        packedRemaining = handOver.packedRemaining;
    archiveSize = handOver.archiveSize;
    packedRead = 0;
    packedCrc = 0xFFFFFFFFu;
}

// The packed data decides how long this runs (until ReadPacked gives 0 or -1), while unpackedSize
// only caps what is written. With 100 left and a 65536-byte read, 100 bytes are written. Later
// reads write 0 bytes.
void PackedStream::CopyStored(int64_t unpackedSize) {
    uint8_t* buffer = (uint8_t*)HeapAllocate(STORED_COPY_BUFFER);
    if (buffer == nullptr)
        FaultOutOfMemory();
    int64_t left = unpackedSize;
    for (;;) {
        int32_t n = ReadPacked(buffer, STORED_COPY_BUFFER);
        if (n <= 0)
            break;
        if (left >= 0) {
            if (n > left)
                n = (int32_t)left;
        } else {
            // A negative size writes its low 32 bits per round, but never more than was read.
            uint32_t low = (uint32_t)left;
            if ((uint32_t)n > low)
                n = (int32_t)low;
        }
        WriteUnpacked(buffer, (size_t)n);
        if (left >= 0)
            left -= n;
    }
    HeapRelease(buffer);
}
