// Cutting packed data at volume ends. Every piece but the last carries the CRC of its own
// packed bytes, which the extractor checks as it crosses into the next volume.
#include "pack/volume_splitter.h"

#include "platform/crc32.h"

uint64_t EntryHeaderBound(size_t nameSize, bool headersEncrypted) {
    uint64_t bound = ENTRY_FIXED_SIZE_HIGH + nameSize + MAX_EXT_TIME_SIZE + ENTRY_SALT_SIZE;
    if (headersEncrypted)
        bound += HEADER_SALT_SIZE + CRYPT_BLOCK_SIZE;
    return bound;
}

bool VolumeSplitter::NextVolume() {
    return writer.WriteEnd(true) && volumes.OpenNext() && writer.StartVolume();
}

bool VolumeSplitter::EnsureRoom(uint64_t bytes) {
    if (bytes > volumes.RoomOfFreshVolume())
        return false;
    return volumes.Room() >= bytes || NextVolume();
}

void VolumeSplitter::BeginEntry(uint64_t size) {
    expectedSize = size;
    pieceCrc = 0xFFFFFFFFu;
    splitCount = 0;
}

bool VolumeSplitter::WritePacked(const uint8_t* data, size_t size) {
    while (size > 0) {
        uint64_t room = volumes.Room();
        if (room == 0) {
            if (!writer.EndPiece(expectedSize, ~pieceCrc) || !NextVolume() || !writer.BeginNextPiece())
                return false;
            pieceCrc = 0xFFFFFFFFu;
            splitCount++;
            // A volume too small for a header and one byte of data would never fill.
            if (volumes.Room() == 0)
                return false;
            continue;
        }
        size_t part = room < size ? (size_t)room : size;
        if (!writer.WritePacked(data, part))
            return false;
        pieceCrc = Crc32Update(pieceCrc, data, part);
        data += part;
        size -= part;
    }
    return true;
}
