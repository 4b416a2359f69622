// Name fields, extended times and the normalisation of file headers. Every byte of a name
// field is attacker-chosen: all reads stay inside the zero-padded field buffer.
#include "archive/entry_fields.h"

#include <string.h>
#include "archive/archive_reader.h"
#include "archive/header_buffer.h"
#include "platform/charset.h"
#include "platform/file_time.h"

namespace {

// Any index at or past size reads as zero.
uint8_t ByteAt(const uint8_t* data, size_t size, size_t index) {
    return index < size ? data[index] : 0;
}

}  // namespace

// The first encoded byte is a high byte. Each flag byte then gives four two-bit operations, taken
// from the top bits down. Operation 0 is one byte as a unit. Operation 1 is a byte plus high << 8:
// with high 0x04, byte 0x10 gives 0x0410. Operation 2 is two bytes, low byte first. Operation 3
// copies a run from the narrow name at the same output position.
void DecodeWideName(const uint8_t* field, size_t fieldSize, const uint8_t* encoded, size_t count,
                    wchar16* output, size_t capacity) {
    if (capacity == 0)
        return;
    // Operands past the encoded bytes read what follows in the field (zeros at its end).
    size_t encodedRoom = fieldSize - (size_t)(encoded - field);
    auto enc = [&](size_t i) { return ByteAt(encoded, encodedRoom, i); };
    unsigned high = enc(0);
    size_t in = 1;
    size_t o = 0;
    unsigned flags = 0;
    int flagBits = 0;
    // Ends when the input index reaches count or the output is full. An operation may read
    // operands past count; these come from the field through ByteAt.
    while (in < count && o < capacity) {
        if (flagBits == 0) {
            flags = enc(in++);
            flagBits = 8;
        }
        switch (flags >> 6) {
        case 0:
            output[o++] = enc(in++);
            break;
        case 1:
            output[o++] = (wchar16)(enc(in++) + (high << 8));
            break;
        case 2:
            output[o++] = (wchar16)(enc(in) + (enc(in + 1) << 8));
            in += 2;
            break;
        default: {
            unsigned len = enc(in++);
            if (len & 0x80) {
                unsigned corr = enc(in++);
                // The run length is (len & 0x7F) + 2: len 0x83 copies 5 units. Each unit adds corr
                // to the narrow byte modulo 256 and takes high as its upper byte.
                for (unsigned k = 0; k < (len & 0x7F) + 2 && o < capacity; k++, o++)
                    output[o] = (wchar16)(((ByteAt(field, fieldSize, o) + corr) & 0xFF) + (high << 8));
            } else {
                for (unsigned k = 0; k < len + 2 && o < capacity; k++, o++)
                    output[o] = ByteAt(field, fieldSize, o);
            }
            break;
        }
        }
        flags = (flags << 2) & 0xFF;
        flagBits -= 2;
    }
    // A full output has its last unit overwritten by the terminator, so output always ends within
    // capacity.
    if (o >= capacity)
        o = capacity - 1;
    output[o] = 0;
}

void DecodeEntryName(EntryHeader& header, const uint8_t* field, size_t fieldSize) {
    const uint8_t* zero = (const uint8_t*)memchr(field, 0, fieldSize);
    size_t narrowLength = zero ? (size_t)(zero - field) : fieldSize;
    // The narrow name runs up to the first zero or the end of the field, cut to NAME_CAPACITY - 1
    // bytes.
    size_t copied = narrowLength < NAME_CAPACITY - 1 ? narrowLength : NAME_CAPACITY - 1;
    memcpy(header.name, field, copied);
    header.name[copied] = 0;
    header.wideName[0] = 0;
    if (!header.HasFlag(ENTRY_UNICODE_NAME))
        return;
    if (zero == nullptr) {
        // The buffer is zero-padded past fieldSize, so the field reads as a terminated string.
        Utf8ToWide((const char*)field, header.wideName, NAME_CAPACITY - 1);
        WideToAnsi(header.wideName, header.name, NAME_CAPACITY - 1);
        AnsiToOem(header.name, header.name, NAME_CAPACITY);
    } else {
        // The encoded bytes follow the zero: with fieldSize 20 and the zero at index 8, count is
        // 11. NAME_FIELD_BUFFER is passed as the size, so reads past fieldSize see the zero
        // padding.
        size_t count = fieldSize - narrowLength - 1;
        DecodeWideName(field, NAME_FIELD_BUFFER, zero + 1, count, header.wideName, NAME_CAPACITY);
    }
    // An empty wide name clears the flag, so later code uses the narrow name.
    if (header.wideName[0] == 0)
        header.flags &= (uint16_t)~ENTRY_UNICODE_NAME;
}

void ReadExtendedTimes(HeaderBuffer& buffer, EntryHeader& header) {
    uint16_t mode = buffer.Get16();
    FileDateTime* times[EXT_TIME_COUNT] = {&header.modified, &header.created, &header.accessed,
                                           &header.archived};
    for (int i = 0; i < EXT_TIME_COUNT; i++) {
        unsigned m = ExtTimeMode(mode, i);
        if ((m & EXT_TIME_PRESENT) == 0)
            continue;
        FileDateTime& time = *times[i];
        // The modified time keeps the DOS time already in the header; the other times read their
        // own from here.
        if (i != EXT_TIME_MODIFIED)
            FromDosTime(time, buffer.Get32());
        unsigned c = m & EXT_TIME_BYTE_COUNT_MASK;
        uint32_t subSecond = 0;
        // The c bytes go into a 3-byte value with the lowest byte first, and missing low bytes
        // stay zero. With c 1, the byte is shifted by 16. With c 3, the bytes are shifted by 0, 8
        // and 16.
        for (unsigned j = 0; j < c; j++)
            subSecond |= (uint32_t)buffer.Get8() << ((j + 3 - c) * 8);
        time.subSecond = (int32_t)subSecond;
        // A DOS time has even seconds, so the extra second never carries into the minute.
        if (m & EXT_TIME_ADD_SECOND)
            time.second++;
    }
}

void NormaliseFileHeader(EntryHeader& header) {
    // Below UNPACK_VERSION_DIR_FLAGS a directory is marked only by its attribute, so the flag is
    // set from it.
    if (header.unpackVersion < UNPACK_VERSION_DIR_FLAGS && (header.attributes & ATTRIBUTE_DIRECTORY))
        header.flags |= ENTRY_DIRECTORY;
    // For these hosts the stored attributes are replaced: a directory or an archive attribute,
    // chosen by the flag.
    if (header.hostSystem >= HOST_FOREIGN_ATTRIBUTES) {
        bool directory = (header.flags & ENTRY_DIRECTORY) == ENTRY_DIRECTORY;
        header.attributes = directory ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_ARCHIVE;
    }
    // Slashes become backslashes in both the narrow and the wide name.
    for (char* p = header.name; *p != 0; p = NextChar(p))
        if (*p == '/')
            *p = '\\';
    for (wchar16* p = header.wideName; *p != 0; p++)
        if (*p == '/')
            *p = '\\';
}
