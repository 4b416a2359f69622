// Encoding of the packer's block headers. The layouts are those of archive/format.h; every
// header ends with its CRC stored in its first two bytes.
#include "pack/header_encoder.h"

#include <string.h>

#include "platform/charset.h"
#include "platform/crc32.h"

namespace {

const uint64_t LOW_HALF_LIMIT = 0x100000000ULL;

void PutCommonHeader(uint8_t* out, uint8_t type, uint16_t flags, size_t headSize) {
    out[BLOCK_TYPE_OFFSET] = type;
    PutLe16(out + BLOCK_FLAGS_OFFSET, flags);
    PutLe16(out + BLOCK_HEAD_SIZE_OFFSET, (uint32_t)headSize);
}

// Last step of every header: the low half of the CRC over everything from the type byte on.
void PutHeaderCrc(uint8_t* out, size_t headSize) {
    uint32_t crc = Crc32Of(out + HEAD_CRC_START, headSize - HEAD_CRC_START);
    PutLe16(out + BLOCK_HEAD_CRC_OFFSET, crc & 0xFFFF);
}

bool NameIsPlainAscii(const char* name, size_t size) {
    for (size_t i = 0; i < size; i++) {
        uint8_t c = (uint8_t)name[i];
        if (c < 32 || c > 127)
            return false;
    }
    return true;
}

}  // namespace

bool NeedsHighSizes(uint64_t packSize, uint64_t unpSize) {
    return packSize >= LOW_HALF_LIMIT || unpSize >= UNKNOWN_SIZE_LOW;
}

size_t EncodeModificationTime(const FileDateTime& time, uint32_t* dosTime, uint8_t* extBytes) {
    if (time.year == 0) {
        *dosTime = 0;
        return 0;
    }
    FileDateTime t = time;
    if (t.year < 1980) {
        t = FileDateTime();
        t.year = 1980;
        t.month = 1;
        t.day = 1;
    } else if (t.year > 2107) {
        t = FileDateTime();
        t.year = 2107;
        t.month = 12;
        t.day = 31;
        t.hour = 23;
        t.minute = 59;
        t.second = 58;
    }
    *dosTime = ToDosTime(t);  // keeps the even second; the odd one goes into the mode
    uint32_t fraction = t.subSecond > 0 && t.subSecond < 10000000 ? (uint32_t)t.subSecond : 0;
    bool oddSecond = (t.second & 1) != 0;
    if (fraction == 0 && !oddSecond)
        return 0;

    // The reader places byte j of c at bit (j + 3 - c) * 8: the bytes stored are the top c
    // bytes of the 24-bit fraction, lowest first, so trailing zero bytes need not be stored.
    unsigned count = 0;
    if (fraction != 0)
        count = (fraction & 0xFFFF) == 0 ? 1 : (fraction & 0xFF) == 0 ? 2 : 3;
    unsigned mode = EXT_TIME_PRESENT | (oddSecond ? EXT_TIME_ADD_SECOND : 0) | count;
    PutLe16(extBytes, mode << ((3 - EXT_TIME_MODIFIED) * 4));
    for (unsigned j = 0; j < count; j++)
        extBytes[2 + j] = (uint8_t)(fraction >> ((j + 3 - count) * 8));
    return 2 + count;
}

size_t EncodeEntryHeader(const EntryFields& f, uint8_t* out) {
    if (f.nameSize == 0 || f.nameSize > MAX_STORED_NAME || memchr(f.name, 0, f.nameSize) != nullptr)
        return 0;
    bool needHigh = NeedsHighSizes(f.packSize, f.unpSize);
    if (needHigh && f.type != FILE_BLOCK)
        return 0;  // the reader takes sub-block sizes from the low halves only
    bool high = f.type == FILE_BLOCK && (needHigh || f.highSizes);

    uint16_t flags =
        f.flags & (uint16_t)~(ENTRY_HIGH_SIZES | ENTRY_UNICODE_NAME | ENTRY_EXT_TIME | ENTRY_HAS_SALT);
    size_t saltSize = f.salt != nullptr ? ENTRY_SALT_SIZE : 0;
    if (saltSize != 0)
        flags |= ENTRY_HAS_SALT;
    if (high)
        flags |= ENTRY_HIGH_SIZES;
    // A name that is not plain ASCII goes in as UTF-8 alone (no zero byte in the field), which
    // the reader decodes into the wide name and derives the narrow one from.
    if (!NameIsPlainAscii(f.name, f.nameSize))
        flags |= ENTRY_UNICODE_NAME;

    uint32_t dosTime = 0;
    uint8_t ext[MAX_EXT_TIME_SIZE];
    size_t extSize = EncodeModificationTime(f.modified, &dosTime, ext);
    if (!f.withExtTime)
        extSize = 0;
    if (extSize != 0)
        flags |= ENTRY_EXT_TIME;

    size_t fixed = high ? ENTRY_FIXED_SIZE_HIGH : ENTRY_FIXED_SIZE;
    size_t headSize = fixed + f.nameSize + saltSize + extSize;
    memset(out, 0, fixed);
    PutCommonHeader(out, f.type, flags, headSize);
    PutLe32(out + ENTRY_PACK_SIZE_LOW_OFFSET, (uint32_t)f.packSize);
    PutLe32(out + ENTRY_UNP_SIZE_LOW_OFFSET, (uint32_t)f.unpSize);
    out[ENTRY_HOST_SYSTEM_OFFSET] = f.hostSystem;
    PutLe32(out + ENTRY_DATA_CRC_OFFSET, f.dataCrc);
    PutLe32(out + ENTRY_DOS_TIME_OFFSET, dosTime);
    out[ENTRY_UNPACK_VERSION_OFFSET] = f.unpackVersion;
    out[ENTRY_METHOD_OFFSET] = f.method;
    PutLe16(out + ENTRY_NAME_SIZE_OFFSET, (uint32_t)f.nameSize);
    PutLe32(out + ENTRY_ATTRIBUTES_OFFSET, f.attributes);
    if (high) {
        PutLe32(out + ENTRY_PACK_SIZE_HIGH_OFFSET, (uint32_t)(f.packSize >> 32));
        PutLe32(out + ENTRY_UNP_SIZE_HIGH_OFFSET, (uint32_t)(f.unpSize >> 32));
    }
    memcpy(out + fixed, f.name, f.nameSize);
    // The reader takes the salt right after the name (a sub-block's data would come between).
    if (saltSize != 0)
        memcpy(out + fixed + f.nameSize, f.salt, saltSize);
    memcpy(out + fixed + f.nameSize + saltSize, ext, extSize);
    PutHeaderCrc(out, headSize);
    return headSize;
}

size_t EncodeMainHeader(uint16_t mainFlags, uint8_t* out, uint8_t encryptionVersion) {
    size_t size = encryptionVersion != 0 ? MAIN_HEADER_SIZE_WITH_VERSION : MAIN_HEADER_SIZE;
    if (encryptionVersion != 0)
        mainFlags |= MAIN_HAS_ENCRYPTION_VERSION;
    else
        mainFlags &= (uint16_t)~MAIN_HAS_ENCRYPTION_VERSION;
    memset(out, 0, size);
    PutCommonHeader(out, MAIN_BLOCK, mainFlags, size);
    if (encryptionVersion != 0)
        out[MAIN_ENCRYPTION_VERSION_OFFSET] = encryptionVersion;
    PutHeaderCrc(out, size);
    return size;
}

size_t EncodeEndHeader(uint8_t* out) {
    memset(out, 0, BLOCK_HEADER_SIZE);
    PutCommonHeader(out, END_BLOCK, 0, BLOCK_HEADER_SIZE);
    PutHeaderCrc(out, BLOCK_HEADER_SIZE);
    return BLOCK_HEADER_SIZE;
}
