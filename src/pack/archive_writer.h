// The archive writer: lays out an archive block by block on a sink: marker and main header,
// the comment, directory and file entries, the end block. File data streams through in
// whatever pieces the encoder produces; the header is patched with the final sizes and CRC.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "pack/byte_sink.h"
#include "pack/entry_encoder.h"
#include "pack/header_encoder.h"

// Streamed files at least this large get the high size halves up front, so that a file that
// grows while it is read, or an encoder that expands it a little, still fits the header.
const uint64_t HIGH_SIZES_FROM = 0x80000000ULL;

// What the writer needs to know of one file or folder.
struct PackEntryInfo {
    std::string name;           // UTF-8, relative, '\' between the parts
    uint32_t attributes = 0;
    FileDateTime modified = {};
};

class ArchiveWriter : public PackedSink {
public:
    explicit ArchiveWriter(ByteSink& sink) : sink(sink) {}

    // Marker and main header; must come first (after any prefix already in the sink).
    bool WriteStart(uint16_t mainFlags);
    // The archive comment as a stored "CMT" sub-block of 8-bit text. Written before the
    // first entry, where the module looks for it.
    bool WriteComment(const uint8_t* text, size_t size);
    bool AddDirectory(const PackEntryInfo& info);
    // Writes the header of a file whose data follows through WritePacked; expectedSize only
    // chooses the header layout. solid marks an entry that continues the previous state.
    bool BeginFile(const PackEntryInfo& info, uint64_t expectedSize, uint8_t method,
                   uint8_t unpackVersion, bool solid);
    bool WritePacked(const uint8_t* data, size_t size) override;
    // Whether the file begun last can end with this unpacked size (and the packed bytes so
    // far) in the header layout chosen when it began.
    bool FitsLayout(uint64_t unpSize) const {
        return pending.highSizes || !NeedsHighSizes(packedSize, unpSize);
    }
    // Completes the header of the file begun last. False when the sizes do not fit the
    // layout chosen at the start (the file grew past 4 GiB while it was read).
    bool EndFile(uint64_t unpSize, uint32_t dataCrc);
    bool WriteEnd();

    uint64_t PackedSoFar() const { return packedSize; }

private:
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;
    bool WriteHeader(const EntryFields& fields);

    ByteSink& sink;
    bool inFile = false;
    PackEntryInfo pendingInfo;
    EntryFields pending;
    size_t pendingHeaderSize = 0;
    uint64_t packedSize = 0;
};
