// Splits an archive over volumes while it is written: sits between the packing method and the
// archive writer, cuts an entry's packed data where a volume is full, and moves to the next
// volume between entries when a header would not fit.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "pack/archive_writer.h"
#include "pack/volume_sink.h"

// The most an entry header with a name of nameSize bytes can take in the archive (high sizes,
// extended time, an entry salt and, with encrypted headers, the header salt and padding).
uint64_t EntryHeaderBound(size_t nameSize, bool headersEncrypted);

class VolumeSplitter : public PackedSink {
public:
    VolumeSplitter(ArchiveWriter& writer, VolumeSink& volumes) : writer(writer), volumes(volumes) {}

    // Between entries: moves to the next volume when fewer than bytes remain in this one.
    // False when a write fails or bytes would not fit even an empty volume.
    bool EnsureRoom(uint64_t bytes);
    // Call after ArchiveWriter::BeginFile. expectedSize becomes the unpacked size of every
    // piece but the last, which the extractor takes for the whole entry's size.
    void BeginEntry(uint64_t expectedSize);
    // The entry's packed bytes, cut into pieces at volume ends.
    bool WritePacked(const uint8_t* data, size_t size) override;
    // The entry begun last runs over more than one volume.
    bool EntryWasSplit() const { return splitCount > 0; }

private:
    VolumeSplitter(const VolumeSplitter&) = delete;
    VolumeSplitter& operator=(const VolumeSplitter&) = delete;
    // Ends this volume with an end block that announces the next, and starts the next.
    bool NextVolume();

    ArchiveWriter& writer;
    VolumeSink& volumes;
    uint64_t expectedSize = 0;
    uint32_t pieceCrc = 0xFFFFFFFFu;  // running register over the current piece
    uint32_t splitCount = 0;
};
