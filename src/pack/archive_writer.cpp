// The archive writer: block order and the patching of a file header once its data is known.
#include "pack/archive_writer.h"

#include <string.h>

#include "platform/crc32.h"
#include "platform/platform_types.h"

namespace {

// Only these attribute bits mean something once the entry is extracted elsewhere.
const uint32_t KEPT_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                 FILE_ATTRIBUTE_ARCHIVE;

EntryFields FieldsFor(const PackEntryInfo& info) {
    EntryFields f;
    f.name = info.name.c_str();
    f.nameSize = info.name.size();
    f.modified = info.modified;
    f.attributes = info.attributes & KEPT_ATTRIBUTES;
    return f;
}

}  // namespace

bool ArchiveWriter::WriteHeader(const EntryFields& fields) {
    uint8_t header[MAX_ENTRY_HEADER_SIZE];
    size_t size = EncodeEntryHeader(fields, header);
    return size != 0 && sink.Write(header, size);
}

bool ArchiveWriter::WriteStart(uint16_t mainFlags) {
    uint8_t header[MAIN_HEADER_SIZE];
    size_t size = EncodeMainHeader(mainFlags, header);
    return !inFile && sink.Write(MarkerBytes(), MARKER_SIZE) && sink.Write(header, size);
}

bool ArchiveWriter::WriteComment(const uint8_t* text, size_t size) {
    if (inFile)
        return false;
    EntryFields f;
    f.type = SUB_BLOCK;
    f.name = SUBHEAD_COMMENT;
    f.nameSize = strlen(SUBHEAD_COMMENT);
    f.packSize = size;
    f.unpSize = size;
    f.dataCrc = Crc32Of(text, size);
    f.withExtTime = false;
    f.attributes = 0;  // 8-bit text, not UTF-16
    return WriteHeader(f) && sink.Write(text, size);
}

bool ArchiveWriter::AddDirectory(const PackEntryInfo& info) {
    if (inFile)
        return false;
    EntryFields f = FieldsFor(info);
    f.flags = ENTRY_DIRECTORY;
    f.attributes |= FILE_ATTRIBUTE_DIRECTORY;
    return WriteHeader(f);
}

bool ArchiveWriter::BeginFile(const PackEntryInfo& info, uint64_t expectedSize, uint8_t method,
                              uint8_t unpackVersion, bool solid) {
    if (inFile)
        return false;
    pendingInfo = info;
    pending = FieldsFor(pendingInfo);
    pending.attributes &= ~(uint32_t)FILE_ATTRIBUTE_DIRECTORY;
    pending.flags = solid ? ENTRY_SOLID : 0;
    pending.method = method;
    pending.unpackVersion = unpackVersion;
    pending.highSizes = expectedSize >= HIGH_SIZES_FROM;
    uint8_t header[MAX_ENTRY_HEADER_SIZE];
    pendingHeaderSize = EncodeEntryHeader(pending, header);
    if (pendingHeaderSize == 0 || !sink.Remember() || !sink.Write(header, pendingHeaderSize))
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
    inFile = false;
    if (!FitsLayout(unpSize))
        return false;
    pending.packSize = packedSize;
    pending.unpSize = unpSize;
    pending.dataCrc = dataCrc;
    uint8_t header[MAX_ENTRY_HEADER_SIZE];
    size_t size = EncodeEntryHeader(pending, header);
    return size == pendingHeaderSize && sink.OverwriteRemembered(header, size);
}

bool ArchiveWriter::WriteEnd() {
    uint8_t header[BLOCK_HEADER_SIZE];
    size_t size = EncodeEndHeader(header);
    return !inFile && sink.Write(header, size);
}
