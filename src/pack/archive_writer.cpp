// The archive writer: block order and the patching of a file header once its data is known.
#include "pack/archive_writer.h"

#include <string.h>

#include "pack/lz_encoder.h"
#include "platform/crc32.h"
#include "platform/platform_types.h"

namespace {

// Only these attribute bits mean something once the entry is extracted elsewhere.
const uint32_t KEPT_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                 FILE_ATTRIBUTE_ARCHIVE;

EntryFields FieldsFor(const PackEntryInfo& info) {
    EntryFields f;
    // f.name points into info.name, so info must outlive every encoding of f. This is why
    // BeginFile keeps its own copy in pendingInfo.
    f.name = info.name.c_str();
    f.nameSize = info.name.size();
    f.modified = info.modified;
    f.hostSystem = info.hostSystem;
    // A POSIX mode travels whole: its bits are not Windows attributes.
    f.attributes = info.hostSystem == HOST_UNIX ? info.attributes : info.attributes & KEPT_ATTRIBUTES;
    return f;
}

}  // namespace

bool ArchiveWriter::StoreHeader(const uint8_t* header, size_t size, bool overwrite) {
    if (headerCipher == nullptr)
        return overwrite ? sink.OverwriteRemembered(header, size) : sink.Write(header, size);
    // A header written again with its final fields keeps its salt, hence its stored bytes' size.
    uint8_t sealed[MAX_SEALED_HEADER_SIZE];
    // The flag is true only for a header's first write. When the header is written again in place,
    // it is sealed with the same headerSalt, so it keeps the same size. A return of 0 means
    // sealing failed.
    size_t sealedSize = headerCipher->Seal(header, size, headerSalt, !overwrite, sealed);
    if (sealedSize == 0)
        return false;
    return overwrite ? sink.OverwriteRemembered(sealed, sealedSize) : sink.Write(sealed, sealedSize);
}

bool ArchiveWriter::WriteHeader(const EntryFields& fields) {
    uint8_t header[MAX_ENTRY_HEADER_SIZE];
    size_t size = EncodeEntryHeader(fields, header);
    // EncodeEntryHeader returns 0 when the fields cannot be encoded; nothing is written then.
    return size != 0 && StoreHeader(header, size, false);
}

bool ArchiveWriter::WriteStart(uint16_t mainFlags) {
    // The flags are saved before the encryption flag is added. StartVolume passes them back in,
    // and the flag is added again while a cipher is set.
    startFlags = mainFlags;
    uint8_t header[MAIN_HEADER_SIZE_WITH_VERSION];
    if (headerCipher != nullptr)
        mainFlags |= MAIN_HEADERS_ENCRYPTED;
    size_t size = EncodeMainHeader(mainFlags, header, headerCipher != nullptr ? headerVersion : 0);
    // Writing is refused inside a file. StartVolume gets round this for split files only.
    return !inFile && sink.Write(MarkerBytes(), MARKER_SIZE) && sink.Write(header, size);
}

namespace {

class VectorSink : public PackedSink {
public:
    explicit VectorSink(std::vector<uint8_t>& bytes) : bytes(bytes) {}
    bool WritePacked(const uint8_t* data, size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    std::vector<uint8_t>& bytes;
};

// The comment packed on its own (a decoder of its own reads it back, never solid).
bool PackCommentText(const uint8_t* text, size_t size, std::vector<uint8_t>& packed) {
    // An empty or unpackable text returns false, and the comment is then stored as it is.
    if (size == 0)
        return false;
    LzEncoder encoder;
    if (!encoder.Init(DEFAULT_PACK_LEVEL))
        return false;
    VectorSink sink(packed);
    encoder.StartEntry(false);
    return encoder.Feed(text, size, &sink) && encoder.FinishEntry(&sink);
}

}  // namespace

bool ArchiveWriter::WriteComment(const uint8_t* text, size_t size) {
    if (inFile)
        return false;
    EntryFields f;
    f.type = SUB_BLOCK;
    f.name = SUBHEAD_COMMENT;
    f.nameSize = strlen(SUBHEAD_COMMENT);
    f.packSize = size;
    f.unpSize = size;
    // The CRC is taken over the original text, before any packing or sealing, while unpSize keeps
    // the text's length.
    f.dataCrc = Crc32Of(text, size);
    f.withExtTime = false;
    f.attributes = 0;  // 8-bit text, not UTF-16
    // Scripts with long texts (a license, a welcome page) shrink well; keep whichever is smaller.
    std::vector<uint8_t> packed;
    // Packing is kept only when it is strictly smaller. Example: 1000 bytes that pack to 400 give
    // packSize 400 and unpSize 1000.
    if (PackCommentText(text, size, packed) && packed.size() < size) {
        f.method = METHOD_NORMAL;
        f.unpackVersion = UNPACK_VERSION_29;
        f.packSize = packed.size();
        text = packed.data();
        size = packed.size();
    }
    if (headerCipher == nullptr)
        return WriteHeader(f) && sink.Write(text, size);
    // With the headers hidden, the script is too; the module has the password by now.
    std::vector<uint8_t> sealed;
    if (!headerCipher->SealData(text, size, entrySalt, sealed))
        return false;
    // Only packSize changes to the sealed length; unpSize and dataCrc still describe the text.
    f.flags = ENTRY_ENCRYPTED;
    f.salt = entrySalt;
    f.unpackVersion = headerVersion;
    f.packSize = sealed.size();
    return WriteHeader(f) && sink.Write(sealed.data(), sealed.size());
}

bool ArchiveWriter::AddDirectory(const PackEntryInfo& info) {
    if (inFile)
        return false;
    EntryFields f = FieldsFor(info);
    f.flags = ENTRY_DIRECTORY;
    if (f.hostSystem != HOST_UNIX)
        f.attributes |= FILE_ATTRIBUTE_DIRECTORY;
    return WriteHeader(f);
}

bool ArchiveWriter::BeginFile(const PackEntryInfo& info, uint64_t expectedSize, uint8_t method,
                              uint8_t unpackVersion, bool solid, const uint8_t* salt) {
    if (inFile)
        return false;
    // The copy keeps pending.name valid for the header rewrites in EndPiece, BeginNextPiece and
    // EndFile.
    pendingInfo = info;
    pending = FieldsFor(pendingInfo);
    if (pending.hostSystem != HOST_UNIX)
        pending.attributes &= ~(uint32_t)FILE_ATTRIBUTE_DIRECTORY;
    pending.flags = solid ? ENTRY_SOLID : 0;
    pending.method = method;
    pending.unpackVersion = unpackVersion;
    // The layout is fixed here. Example: expectedSize 0x7FFFFFFF gets no high halves, so EndFile
    // fails if the final sizes need them.
    pending.highSizes = expectedSize >= HIGH_SIZES_FROM;
    if (salt != nullptr) {
        memcpy(entrySalt, salt, ENTRY_SALT_SIZE);
        pending.flags |= ENTRY_ENCRYPTED;
        pending.salt = entrySalt;
    }
    uint8_t header[MAX_ENTRY_HEADER_SIZE];
    pendingHeaderSize = EncodeEntryHeader(pending, header);
    // Remember comes before the header is stored, so the remembered place is the header's first
    // byte. pendingHeaderSize is the length that every later rewrite must match exactly.
    if (pendingHeaderSize == 0 || !sink.Remember() || !StoreHeader(header, pendingHeaderSize, false))
        return false;
    packedSize = 0;
    inFile = true;
    return true;
}

bool ArchiveWriter::WritePacked(const uint8_t* data, size_t size) {
    if (!inFile || !sink.Write(data, size))
        return false;
    packedSize += size;
    return true;
}

bool ArchiveWriter::EndFile(uint64_t unpSize, uint32_t dataCrc) {
    if (!inFile)
        return false;
    // inFile is cleared before the checks, so a failed end still leaves the writer outside a file.
    inFile = false;
    if (!FitsLayout(unpSize))
        return false;
    pending.packSize = packedSize;
    pending.unpSize = unpSize;
    pending.dataCrc = dataCrc;
    uint8_t header[MAX_ENTRY_HEADER_SIZE];
    size_t size = EncodeEntryHeader(pending, header);
    // An overwrite in place cannot change the header's length, so an encoding of a different size
    // is refused.
    return size == pendingHeaderSize && StoreHeader(header, size, true);
}

bool ArchiveWriter::WriteEnd(bool anotherVolume) {
    uint8_t header[BLOCK_HEADER_SIZE];
    size_t size = EncodeEndHeader(header);
    // Changing the flags invalidates the header CRC. Its low 16 bits are computed again over the
    // bytes from HEAD_CRC_START.
    if (anotherVolume) {
        PutLe16(header + BLOCK_FLAGS_OFFSET, END_NEXT_VOLUME);
        PutLe16(header + BLOCK_HEAD_CRC_OFFSET,
                Crc32Of(header + HEAD_CRC_START, size - HEAD_CRC_START) & 0xFFFF);
    }
    return (!inFile || anotherVolume) && StoreHeader(header, size, false);
}

bool ArchiveWriter::EndPiece(uint64_t unpSize, uint32_t pieceCrc) {
    // inFile stays set: the same file goes on in the next volume.
    if (!inFile || !FitsLayout(unpSize))
        return false;
    pending.flags |= ENTRY_CONTINUED_IN_NEXT;
    pending.packSize = packedSize;
    pending.unpSize = unpSize;
    pending.dataCrc = pieceCrc;
    uint8_t header[MAX_ENTRY_HEADER_SIZE];
    size_t size = EncodeEntryHeader(pending, header);
    return size == pendingHeaderSize && StoreHeader(header, size, true);
}

bool ArchiveWriter::BeginNextPiece() {
    if (!inFile)
        return false;
    // The piece flags are swapped, and the packed size and CRC restart for the new piece. unpSize
    // stays that of the whole file.
    pending.flags = (uint16_t)((pending.flags & ~ENTRY_CONTINUED_IN_NEXT) | ENTRY_CONTINUED_FROM_PREV);
    pending.packSize = 0;
    pending.dataCrc = 0;
    uint8_t header[MAX_ENTRY_HEADER_SIZE];
    size_t size = EncodeEntryHeader(pending, header);
    // The continuation header is remembered too, so that EndPiece or EndFile can patch it.
    if (size != pendingHeaderSize || !sink.Remember() || !StoreHeader(header, size, false))
        return false;
    packedSize = 0;
    return true;
}

bool ArchiveWriter::StartVolume() {
    // WriteStart refuses inside a file; a split file is the one place where that is right.
    bool wasInFile = inFile;
    inFile = false;
    bool ok = WriteStart(startFlags);
    inFile = wasInFile;
    return ok;
}
