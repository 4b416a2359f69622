// The archive writer: lays out an archive block by block on a sink: marker and main header,
// the comment, directory and file entries, the end block. File data streams through in
// whatever pieces the encoder produces; the header is patched with the final sizes and CRC.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "pack/byte_sink.h"
#include "pack/crypt_headers.h"
#include "pack/header_encoder.h"
#include "pack/packed_sink.h"

// Streamed files at least this large get the high size halves up front, so that a file that
// grows while it is read, or an encoder that expands it a little, still fits the header.
const uint64_t HIGH_SIZES_FROM = 0x80000000ULL;

// What the writer needs to know of one file or folder.
struct PackEntryInfo {
    std::string name;           // UTF-8, relative, '\' between the parts
    uint32_t attributes = 0;    // Windows attributes, or with HOST_UNIX the POSIX mode
    uint8_t hostSystem = HOST_WIN32;
    FileDateTime modified = {};
};

class ArchiveWriter : public PackedSink {
public:
    explicit ArchiveWriter(ByteSink& sink) : sink(sink) {}

    // Encrypts every header written after the main one (set before WriteStart; the cipher
    // must outlive the writer's use).
    void SetHeaderCipher(const HeaderCipher* cipher, uint8_t encryptionVersion) {
        headerCipher = cipher;
        headerVersion = encryptionVersion;
    }
    // Marker and main header; must come first (after any prefix already in the sink).
    bool WriteStart(uint16_t mainFlags);
    // The archive comment as a stored "CMT" sub-block of 8-bit text. Written before the
    // first entry, where the module looks for it.
    bool WriteComment(const uint8_t* text, size_t size);
    bool AddDirectory(const PackEntryInfo& info);
    // Writes the header of a file whose data follows through WritePacked; expectedSize only
    // chooses the header layout. solid marks an entry that continues the previous state.
    // salt: the entry's data is encrypted with the key of this salt (null: plain data).
    bool BeginFile(const PackEntryInfo& info, uint64_t expectedSize, uint8_t method,
                   uint8_t unpackVersion, bool solid, const uint8_t* salt = nullptr);
    bool WritePacked(const uint8_t* data, size_t size) override;
    // Whether the file begun last can end with this unpacked size (and the packed bytes so
    // far) in the header layout chosen when it began.
    bool FitsLayout(uint64_t unpSize) const {
        return pending.highSizes || !NeedsHighSizes(packedSize, unpSize);
    }
    // Completes the header of the file begun last. False when the sizes do not fit the
    // layout chosen at the start (the file grew past 4 GiB while it was read).
    bool EndFile(uint64_t unpSize, uint32_t dataCrc);
    // anotherVolume: the end block announces a next volume (allowed inside a file being split).
    bool WriteEnd(bool anotherVolume = false);

    // Multi-volume sets. EndPiece closes the piece of the file begun last that ends this
    // volume: its header gets the continued-in-next flag, the piece's packed size, the whole
    // file's unpacked size and, as dataCrc, the CRC of the piece's packed bytes. After
    // WriteEnd (true) and StartVolume on the next volume, BeginNextPiece writes the header of
    // the continuation there; the file goes on with WritePacked and ends with EndFile.
    bool EndPiece(uint64_t unpSize, uint32_t pieceCrc);
    bool BeginNextPiece();
    // The marker and main header of a further volume, with the flags of the first.
    bool StartVolume();

    uint64_t PackedSoFar() const { return packedSize; }

private:
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;
    bool WriteHeader(const EntryFields& fields);
    // Appends a header, or overwrites the remembered one, sealed when headers are encrypted.
    bool StoreHeader(const uint8_t* header, size_t size, bool overwrite);

    ByteSink& sink;
    bool inFile = false;
    PackEntryInfo pendingInfo;
    EntryFields pending;
    size_t pendingHeaderSize = 0;
    uint64_t packedSize = 0;
    uint16_t startFlags = 0;  // as given to WriteStart, for the later volumes
    const HeaderCipher* headerCipher = nullptr;
    uint8_t headerVersion = 0;
    uint8_t headerSalt[HEADER_SALT_SIZE] = {};  // of the last header sealed
    uint8_t entrySalt[ENTRY_SALT_SIZE] = {};
};
