// Turns the fields of the packer's blocks (main header, file and sub-block headers, end block)
// into their on-disk bytes, header CRC included. Pure functions: no I/O, so the writer can
// re-encode a header with its final sizes and tests can encode sizes no test file could have.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "archive/format.h"
#include "platform/file_time.h"

// The reader keeps at most NAME_CAPACITY - 1 name bytes (and as many UTF-16 units); a longer
// stored name would come back cut, so the packer refuses it.
const size_t MAX_STORED_NAME = NAME_CAPACITY - 1;
// Mode word plus three sub-second bytes for the modification time.
const size_t MAX_EXT_TIME_SIZE = 2 + 3;
const size_t MAX_ENTRY_HEADER_SIZE =
    ENTRY_FIXED_SIZE_HIGH + MAX_STORED_NAME + ENTRY_SALT_SIZE + MAX_EXT_TIME_SIZE;
// Our version of the entries we write; the module reads 29 and 36 and stores any.
const uint8_t PACK_UNPACK_VERSION = UNPACK_VERSION_29;

// Everything a file or sub-block header carries. The encoder adds ENTRY_HIGH_SIZES,
// ENTRY_UNICODE_NAME and ENTRY_EXT_TIME itself when they are needed.
struct EntryFields {
    uint8_t type = FILE_BLOCK;
    uint16_t flags = 0;              // e.g. ENTRY_DIRECTORY, ENTRY_SOLID
    uint64_t packSize = 0;
    uint64_t unpSize = 0;
    bool highSizes = false;          // lay out the high halves even when the sizes fit without
    uint8_t hostSystem = HOST_WIN32;
    uint32_t dataCrc = 0;
    FileDateTime modified = {};      // year 0: no time (DOS time 0)
    uint8_t unpackVersion = PACK_UNPACK_VERSION;
    uint8_t method = METHOD_STORE;
    uint32_t attributes = 0;         // sub-flags for a sub-block
    const char* name = "";           // UTF-8, '\' between the parts
    size_t nameSize = 0;
    bool withExtTime = true;         // sub-blocks carry no extended times
    const uint8_t* salt = nullptr;   // ENTRY_SALT_SIZE bytes of an encrypted entry's key, or none
};

// True when the sizes cannot be written without their high halves. An unpacked low half of
// all ones means "size unknown" to the reader, so that size needs the high halves too.
bool NeedsHighSizes(uint64_t packSize, uint64_t unpSize);

// The DOS date-time of a local time and the extended-time bytes (mode word and sub-second
// part) that restore the odd second and the fraction; returns the number of extended bytes,
// 0 when the DOS time says it all. Years outside 1980..2107, which the DOS form cannot hold,
// are clamped to its first and last moment. extBytes holds MAX_EXT_TIME_SIZE bytes.
size_t EncodeModificationTime(const FileDateTime& time, uint32_t* dosTime, uint8_t* extBytes);

// The header bytes (at most MAX_ENTRY_HEADER_SIZE), or 0 when the fields cannot be written:
// an empty or over-long name, a name with a zero byte, or sizes that need the high halves
// the layout does not have.
size_t EncodeEntryHeader(const EntryFields& fields, uint8_t* out);
// The main header (MAIN_HEADER_SIZE bytes); with an encryptionVersion other than 0 it carries
// that byte as well (MAIN_HEADER_SIZE_WITH_VERSION bytes).
size_t EncodeMainHeader(uint16_t mainFlags, uint8_t* out, uint8_t encryptionVersion = 0);
// The end-of-archive block (BLOCK_HEADER_SIZE bytes).
size_t EncodeEndHeader(uint8_t* out);

// Little-endian stores shared by the encoders.
inline void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}
