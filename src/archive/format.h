// The Zep block format on disk, declared once for the reader and the packer: the marker,
// block types, header flags, field offsets and fixed sizes. Everything here is little-endian
// and counted from the start of the block unless said otherwise.
#pragma once
#include <stddef.h>
#include <stdint.h>

// ---- marker
const size_t MARKER_SIZE = 7;
// No program of ours may carry the marker itself: the module takes the first marker in its own
// file for the archive, and a copy in its data would come first. It is kept masked and unmasked
// at run time.
const uint8_t MARKER_MASK = 0xA5;
const uint8_t MASKED_MARKER[MARKER_SIZE] = {'Z' ^ MARKER_MASK, 'e' ^ MARKER_MASK, 'p' ^ MARKER_MASK,
                                            '!' ^ MARKER_MASK, 0x1A ^ MARKER_MASK, 0x07 ^ MARKER_MASK,
                                            0x00 ^ MARKER_MASK};
// The 7 marker bytes "Zep!" 0x1A 0x07 0x00.
const uint8_t* MarkerBytes();
// The prefix (the module) is searched for the marker in one read of this window; a marker is
// found at file offset 0 or from offset 7 up to 7 + MARKER_SEARCH_READ - MARKER_SIZE.
const size_t MARKER_SEARCH_BUFFER = 524288;
const size_t MARKER_SEARCH_READ = 524272;
const int64_t MARKER_SEARCH_LAST_OFFSET = 7 + (int64_t)MARKER_SEARCH_READ - (int64_t)MARKER_SIZE;

// ---- block types
enum ArchiveBlockType : uint8_t {
    MAIN_BLOCK = 0x73,
    FILE_BLOCK = 0x74,
    OLD_COMMENT_BLOCK = 0x75,
    TRAILER_BLOCK_76 = 0x76,
    TRAILER_BLOCK_79 = 0x79,
    SUB_BLOCK = 0x7A,
    END_BLOCK = 0x7B,
};

// ---- common block header (first 7 bytes of every block)
const size_t BLOCK_HEAD_CRC_OFFSET = 0;    // uint16: low half of the CRC-32 from offset 2
const size_t BLOCK_TYPE_OFFSET = 2;        // uint8
const size_t BLOCK_FLAGS_OFFSET = 3;       // uint16
const size_t BLOCK_HEAD_SIZE_OFFSET = 5;   // uint16: the whole header, these 7 bytes included
const size_t BLOCK_HEADER_SIZE = 7;
const size_t HEAD_CRC_START = 2;           // the header CRC covers bytes from the type on

// For block types other than main, file, sub-block and end: a 32-bit data size at offset 7,
// and that many data bytes after the header.
const uint16_t BLOCK_HAS_DATA_SIZE = 0x8000;
const size_t BLOCK_DATA_SIZE_OFFSET = 7;

// The old comment block is always read as 13 bytes, whatever its headSize says.
const size_t OLD_COMMENT_HEADER_SIZE = 13;

// ---- main header
const size_t MAIN_RESERVED1_OFFSET = 7;             // uint16, unused
const size_t MAIN_RESERVED2_OFFSET = 9;             // uint32, unused
const size_t MAIN_ENCRYPTION_VERSION_OFFSET = 13;   // uint8, only with MAIN_HAS_ENCRYPTION_VERSION
const size_t MAIN_HEADER_SIZE = 13;                 // without the encryption version byte
const size_t MAIN_HEADER_SIZE_WITH_VERSION = 14;

enum MainFlags : uint16_t {
    MAIN_VOLUME = 0x0001,                 // one volume of a multi-volume set (not acted on)
    MAIN_HAS_OLD_COMMENT = 0x0002,        // comment inside the main header; header read as 13 bytes
    MAIN_SOLID = 0x0008,
    MAIN_PART_NUMBERING = 0x0010,         // volumes named name.partN.zep
    MAIN_HEADERS_ENCRYPTED = 0x0080,
    MAIN_HAS_ENCRYPTION_VERSION = 0x0200,
};

// Headers after the marker and the main header are encrypted when the archive says so; the
// main header of an archive with encrypted headers is the 13-byte form, so encrypted blocks
// begin at archiveStart + MARKER_SIZE + MAIN_HEADER_SIZE.
const size_t ENCRYPTED_HEADERS_OFFSET = 20;
const size_t HEADER_SALT_SIZE = 8;
const size_t CRYPT_BLOCK_SIZE = 16;
// Highest encryptionVersion this module can read.
const uint8_t MAX_ENCRYPTION_VERSION = 36;

// ---- entry header (FILE_BLOCK and SUB_BLOCK)
const size_t ENTRY_PACK_SIZE_LOW_OFFSET = 7;      // uint32
const size_t ENTRY_UNP_SIZE_LOW_OFFSET = 11;      // uint32
const size_t ENTRY_HOST_SYSTEM_OFFSET = 15;       // uint8
const size_t ENTRY_DATA_CRC_OFFSET = 16;          // uint32
const size_t ENTRY_DOS_TIME_OFFSET = 20;          // uint32, DOS date-time
const size_t ENTRY_UNPACK_VERSION_OFFSET = 24;    // uint8
const size_t ENTRY_METHOD_OFFSET = 25;            // uint8
const size_t ENTRY_NAME_SIZE_OFFSET = 26;         // uint16
const size_t ENTRY_ATTRIBUTES_OFFSET = 28;        // uint32 (sub-flags for a sub-block)
const size_t ENTRY_FIXED_SIZE = 32;               // name follows here without high sizes
const size_t ENTRY_PACK_SIZE_HIGH_OFFSET = 32;    // uint32, only with ENTRY_HIGH_SIZES
const size_t ENTRY_UNP_SIZE_HIGH_OFFSET = 36;     // uint32, only with ENTRY_HIGH_SIZES
const size_t ENTRY_FIXED_SIZE_HIGH = 40;          // name follows here with high sizes
const size_t ENTRY_SALT_SIZE = 8;

enum EntryFlags : uint16_t {
    ENTRY_CONTINUED_FROM_PREV = 0x0001,
    ENTRY_CONTINUED_IN_NEXT = 0x0002,
    ENTRY_ENCRYPTED = 0x0004,
    ENTRY_CRC_PARSED_ONLY = 0x0008,       // header CRC ends after the last parsed field
    ENTRY_SOLID = 0x0010,
    ENTRY_DIRECTORY = 0x00E0,             // all three bits set
    ENTRY_HIGH_SIZES = 0x0100,
    ENTRY_UNICODE_NAME = 0x0200,
    ENTRY_HAS_SALT = 0x0400,
    ENTRY_SKIP = 0x0800,
    ENTRY_EXT_TIME = 0x1000,
};

// An unpacked low half of all ones without high sizes means "size unknown".
const uint32_t UNKNOWN_SIZE_LOW = 0xFFFFFFFFu;
const int64_t UNKNOWN_UNP_SIZE = 0x7FFFFFFF00000000LL;

// Name fields longer than this are cut; the fields after the name are parsed from there.
const size_t MAX_NAME_FIELD = 4095;
const size_t NAME_CAPACITY = 1024;     // narrow bytes or UTF-16 units, terminator included

// Attribute bits used by the normalisation.
const uint32_t ATTRIBUTE_DIRECTORY = 0x10;
const uint32_t ATTRIBUTE_ARCHIVE = 0x20;
// With a host code of 0 to 2 this bit marks a volume label, which is never extracted.
const uint32_t ATTRIBUTE_VOLUME_LABEL = 0x08;
// Bit 0 of a "CMT" sub-block's sub-flags: the text is UTF-16 little-endian.
const uint32_t SUBFLAG_COMMENT_UTF16 = 0x0001;

// ---- extended times (ENTRY_EXT_TIME): a 16-bit mode word, 4 bits per time, highest first
enum ExtTimeIndex { EXT_TIME_MODIFIED = 0, EXT_TIME_CREATED = 1, EXT_TIME_ACCESSED = 2,
    EXT_TIME_ARCHIVED = 3, EXT_TIME_COUNT = 4 };
const unsigned EXT_TIME_PRESENT = 0x8;
const unsigned EXT_TIME_ADD_SECOND = 0x4;
const unsigned EXT_TIME_BYTE_COUNT_MASK = 0x3;
inline unsigned ExtTimeMode(uint16_t modeWord, int index) {
    return (modeWord >> ((3 - index) * 4)) & 0xF;
}

// ---- host systems (who made the entry)
enum HostSystem : uint8_t {
    HOST_MSDOS = 0,
    HOST_OS2 = 1,
    HOST_WIN32 = 2,
    HOST_UNIX = 3,
};
// Attributes of hosts 0 to 2 are used as stored; from this code on they are replaced.
const uint8_t HOST_FOREIGN_ATTRIBUTES = 6;
// After a volume switch the continuation's attributes are replaced from this code on.
const uint8_t HOST_FOREIGN_ATTRIBUTES_ON_SWITCH = 3;

// ---- packing methods and versions
enum PackMethod : uint8_t {
    METHOD_STORE = 0x30,
    METHOD_FASTEST = 0x31,
    METHOD_FAST = 0x32,
    METHOD_NORMAL = 0x33,
    METHOD_GOOD = 0x34,
    METHOD_BEST = 0x35,
};
const uint8_t UNPACK_VERSION_29 = 29;
const uint8_t UNPACK_VERSION_36 = 36;
const uint8_t MAX_UNPACK_VERSION = 36;
// Sub-block data may use any of these methods.
const uint8_t METHOD_FIRST = METHOD_STORE;
const uint8_t METHOD_LAST = METHOD_BEST;
// Entries older than this mark directories only through the attribute bit.
const uint8_t UNPACK_VERSION_DIR_FLAGS = 20;

// ---- sub-blocks (names compared case-sensitively)
const char SUBHEAD_COMMENT[] = "CMT";
const char SUBHEAD_ACL[] = "ACL";
const char SUBHEAD_STREAM[] = "STM";
const char SUBHEAD_RECOVERY[] = "RR";
const char SUBHEAD_AUTHENTICITY[] = "AV";

// ---- end block
enum EndFlags : uint16_t {
    END_NEXT_VOLUME = 0x0001,
    END_HAS_DATA_CRC = 0x0002,     // uint32 at offset 7
    END_ZERO_TAIL_OK = 0x0004,     // an encrypted end block may fail its CRC if its tail is zero
    END_HAS_VOLUME_NUMBER = 0x0008,  // uint16 after the data CRC (or at offset 7)
};
const size_t END_ZERO_TAIL_SIZE = 7;

static_assert(sizeof(MASKED_MARKER) == MARKER_SIZE, "marker is 7 bytes");
static_assert(BLOCK_HEADER_SIZE == 7, "common header is 7 bytes");
static_assert(MAIN_HEADER_SIZE == MAIN_ENCRYPTION_VERSION_OFFSET, "version byte ends the main header");
static_assert(ENCRYPTED_HEADERS_OFFSET == MARKER_SIZE + MAIN_HEADER_SIZE, "encrypted blocks start after the main header");
static_assert(ENTRY_ATTRIBUTES_OFFSET + 4 == ENTRY_FIXED_SIZE, "fixed entry fields end at 32");
static_assert(ENTRY_UNP_SIZE_HIGH_OFFSET + 4 == ENTRY_FIXED_SIZE_HIGH, "high sizes end at 40");
static_assert(MARKER_SEARCH_READ + 16 == MARKER_SEARCH_BUFFER, "search read leaves a 16-byte margin");
static_assert(MARKER_SEARCH_LAST_OFFSET == 524272, "last marker offset found by the search");
