// ArchiveReader::ReadBlockHeader: takes one block header from the archive (decrypting it when
// the headers are encrypted), decodes it into the record of its type and checks it.
#include <string.h>
#include "archive/archive_reader.h"
#include "archive/entry_fields.h"
#include "archive/header_buffer.h"
#include "crypt/key_setup.h"
#include "platform/charset.h"
#include "run/error_reporter.h"
#include "run/front_end.h"
#include "run/messages.h"
#include "run/run_notes.h"

namespace {

// This name is shown in corrupt-header messages when no name has been parsed.
const char UNKNOWN_NAME[] = "???";
// This suffix is appended to a sub-block's name when its header CRC fails, cut to NAME_CAPACITY.
const char BROKEN_SUB_SUFFIX[] = "- ???";

// Sums of sizes that come straight from the archive wrap instead of overflowing, so the
// "next block not after this one" check catches them.
int64_t AddWrapping(int64_t a, int64_t b) {
    // For example, 120 plus a pack size of 0x7FFFFFFFFFFFFFF0 wraps to a negative position, which
    // is not after 120.
    return (int64_t)((uint64_t)a + (uint64_t)b);
}

// The fields shared by file and sub-block headers, up to and including the extended times.
void ReadEntryHeader(HeaderBuffer& buffer, const BlockHeader& common, EntryHeader& header) {
    // The common fields are copied so the entry record is complete on its own.
    header.headCrc = common.headCrc;
    header.type = common.type;
    header.flags = common.flags;
    header.headSize = common.headSize;
    header.packSizeLow = buffer.Get32();
    header.unpSizeLow = buffer.Get32();
    header.hostSystem = buffer.Get8();
    header.dataCrc = buffer.Get32();
    header.dosTime = buffer.Get32();
    header.unpackVersion = buffer.Get8();
    header.method = buffer.Get8();
    header.nameSize = buffer.Get16();
    header.attributes = buffer.Get32();
    if (header.HasFlag(ENTRY_HIGH_SIZES)) {
        header.packSizeHigh = buffer.Get32();
        header.unpSizeHigh = buffer.Get32();
    } else {
        header.packSizeHigh = 0;
        header.unpSizeHigh = 0;
        // An all-ones low half becomes UNKNOWN_UNP_SIZE, whose high half is 0x7FFFFFFF and low
        // half 0. That is a huge positive size, not 4 GiB minus 1.
        if (header.unpSizeLow == UNKNOWN_SIZE_LOW) {
            header.unpSizeLow = 0;
            header.unpSizeHigh = (uint32_t)(UNKNOWN_UNP_SIZE >> 32);
        }
    }
    header.packSize = (int64_t)(((uint64_t)header.packSizeHigh << 32) | header.packSizeLow);
    header.unpSize = (int64_t)(((uint64_t)header.unpSizeHigh << 32) | header.unpSizeLow);

    uint8_t field[NAME_FIELD_BUFFER];
    memset(field, 0, sizeof(field));
    // A nameSize of 5000 takes 4095 bytes, and the getters below go on from name byte 4096. The
    // zeroed buffer gives the wide decoder its padding.
    size_t fieldSize = header.nameSize < MAX_NAME_FIELD ? header.nameSize : MAX_NAME_FIELD;
    buffer.GetBytes(field, fieldSize);
    if (header.type == FILE_BLOCK) {
        DecodeEntryName(header, field, fieldSize);
        NormaliseFileHeader(header);
    } else {
        // A sub-block gets a narrow name only, up to its first zero or the field's end, cut to
        // 1023 bytes.
        const uint8_t* zero = (const uint8_t*)memchr(field, 0, fieldSize);
        size_t length = zero ? (size_t)(zero - field) : fieldSize;
        if (length > NAME_CAPACITY - 1)
            length = NAME_CAPACITY - 1;
        memcpy(header.name, field, length);
        header.name[length] = 0;
        header.wideName[0] = 0;
        // For example, headSize 50 and nameSize 3 without a salt leave 15 data bytes. These are
        // read before the salt, so the salt follows them.
        int32_t dataSize = (int32_t)header.headSize - (int32_t)header.nameSize - (int32_t)ENTRY_FIXED_SIZE;
        if (header.HasFlag(ENTRY_HAS_SALT))
            dataSize -= (int32_t)ENTRY_SALT_SIZE;
        if (dataSize > 0)
            buffer.GetBytes(header.subData, (size_t)dataSize);
        else
            header.subData.SetCount(0);
    }
    if (header.HasFlag(ENTRY_HAS_SALT))
        buffer.GetBytes(header.salt, ENTRY_SALT_SIZE);
    // The DOS time fills the modification time first, because ReadExtendedTimes builds on it. The
    // other times are cleared, so only those the mode word announces get set.
    FromDosTime(header.modified, header.dosTime);
    ResetTime(header.created);
    ResetTime(header.accessed);
    ResetTime(header.archived);
    if (header.HasFlag(ENTRY_EXT_TIME))
        ReadExtendedTimes(buffer, header);
}

}  // namespace

// This returns the header bytes taken, or 0 at the file's end, on damage, or on a closed archive.
int32_t ArchiveReader::ReadBlockHeader() {
    // A failing encrypted header closes the archive; nothing more can be read from it.
    if (!IsOpen())
        return 0;
    blockPos = Position();
    // The marker and the main header before ENCRYPTED_HEADERS_OFFSET are read plain even when
    // headersEncrypted is set.
    bool encrypted = headersEncrypted && blockPos >= (int64_t)archiveStart + (int64_t)ENCRYPTED_HEADERS_OFFSET;
    if (encrypted) {
        if (Read(headerSalt, (int32_t)HEADER_SALT_SIZE) < (int32_t)HEADER_SALT_SIZE)
            return 0;
        // A password already in options is used without asking. An empty answer counts as
        // declined.
        if (options->password[0] == 0 &&
            (!AskPassword(PASSWORD_ARCHIVE, name, options->password, PASSWORD_CAPACITY) ||
             options->password[0] == 0)) {
            Close();
            // With nobody to type one the run failed; a declined question is a stop.
            AbortRun(PasswordWasUnavailable() ? EXITCODE_STOPPED : EXITCODE_BREAK);
        }
        // Every encrypted header has its own salt; the key cache makes the repeated setup cheap.
        SetPasswordKey(headerDecryptor, options->password, headerSalt,
                       main.encryptionVersion >= UNPACK_VERSION_36, false);
    }
    HeaderBuffer buffer(input, encrypted ? &headerDecryptor : nullptr);

    // When nothing can be taken, this is a normal end as long as this block and the expected next
    // one lie within the file. Otherwise the archive is reported as ending early.
    if (buffer.Take((int32_t)BLOCK_HEADER_SIZE) == 0) {
        int64_t length = Length();
        if (blockPos > length || nextBlockPos > length) {
            ReportMessage(name, MessageText(MSG_UNEXPECTED_END));
            RaiseExitCode(EXITCODE_MINOR);
        }
        return 0;
    }
    current.headCrc = buffer.Get16();
    current.type = buffer.Get8();
    current.flags = buffer.Get16();
    current.headSize = buffer.Get16();
    // A headSize below 7 cannot hold even the common fields, and it would make the Take below
    // negative.
    if (current.headSize < BLOCK_HEADER_SIZE) {
        ReportMessage(name, MessageText(MSG_FILE_HEADER_CORRUPT), UNKNOWN_NAME);
        brokenHeader = true;
        RaiseExitCode(EXITCODE_DAMAGED);
        return 0;
    }
    // The short form is always taken as 13 bytes, while nextBlockPos still steps by headSize, so
    // any bytes past 13 are skipped without parsing.
    bool shortForm = current.type == OLD_COMMENT_BLOCK ||
                     (current.type == MAIN_BLOCK && (current.flags & MAIN_HAS_OLD_COMMENT) != 0);
    buffer.Take(shortForm ? (int32_t)(OLD_COMMENT_HEADER_SIZE - BLOCK_HEADER_SIZE)
                          : (int32_t)current.headSize - (int32_t)BLOCK_HEADER_SIZE);
    nextBlockPos = blockPos + current.headSize;

    switch (current.type) {
    case MAIN_BLOCK:
        main.headCrc = current.headCrc;
        main.type = current.type;
        main.flags = current.flags;
        main.headSize = current.headSize;
        main.reserved1 = buffer.Get16();
        main.reserved2 = buffer.Get32();
        if (main.flags & MAIN_HAS_ENCRYPTION_VERSION)
            main.encryptionVersion = buffer.Get8();
        break;
    case FILE_BLOCK:
    case SUB_BLOCK: {
        EntryHeader& header = current.type == FILE_BLOCK ? file : sub;
        ReadEntryHeader(buffer, current, header);
        // The entry's packed data follows its header, so the next block lies packSize further on.
        nextBlockPos = AddWrapping(nextBlockPos, header.packSize);
        // With ENTRY_CRC_PARSED_ONLY, header bytes past the last parsed field are left out of the
        // check. The filled count never includes the encryption padding.
        int32_t checkedEnd = header.HasFlag(ENTRY_CRC_PARSED_ONLY) ? buffer.readPos : buffer.filled;
        // A mismatch here is only a minor error: the header is kept and still returned.
        if (buffer.HeaderCrc(checkedEnd) != header.headCrc) {
            if (current.type == SUB_BLOCK) {
                size_t length = strlen(header.name);
                CopyBounded(header.name + length, BROKEN_SUB_SUFFIX, NAME_CAPACITY - length);
            }
            brokenHeader = true;
            RaiseExitCode(EXITCODE_MINOR);
            ReportMessage(name, MessageText(MSG_FILE_HEADER_CORRUPT), OemToAnsiShared(header.name));
        }
        break;
    }
    case END_BLOCK:
        end.headCrc = current.headCrc;
        end.type = current.type;
        end.flags = current.flags;
        end.headSize = current.headSize;
        if (end.flags & END_HAS_DATA_CRC)
            end.dataCrc = buffer.Get32();
        if (end.flags & END_HAS_VOLUME_NUMBER)
            end.volumeNumber = buffer.Get16();
        break;
    default:
        if (current.flags & BLOCK_HAS_DATA_SIZE)
            nextBlockPos = AddWrapping(nextBlockPos, buffer.Get32());
        break;
    }

    // This is the CRC over every byte taken, whatever the type.
    computedHeadCrc = buffer.HeaderCrc(buffer.filled);
    currentBlockType = current.type;

    if (encrypted) {
        // For example, headSize 40 takes 48 bytes in 16-byte units. The 8 padding bytes plus the
        // 8-byte salt are added, so the next block lies 56 bytes after blockPos.
        nextBlockPos = AddWrapping(nextBlockPos, (int64_t)(buffer.Length() - buffer.filled) + (int64_t)HEADER_SALT_SIZE);
        // A failed encrypted header closes the archive, which makes the next call return 0 at
        // once.
        if (computedHeadCrc != current.headCrc && !IsZeroTailedEndBlock()) {
            ReportMessage(name, MessageText(MSG_ENCRYPTED_CRC_FAILED), name);
            Close();
            brokenHeader = true;
            RaiseExitCode(EXITCODE_DAMAGED);
            return 0;
        }
    }
    // This catches a size of zero and wrapped sums, so reading never stalls or steps backwards.
    if (nextBlockPos <= blockPos) {
        ReportMessage(name, MessageText(MSG_FILE_HEADER_CORRUPT), UNKNOWN_NAME);
        brokenHeader = true;
        RaiseExitCode(EXITCODE_DAMAGED);
        return 0;
    }
    return buffer.filled;
}

// This checks the last 7 raw bytes read from the file for this block (before decryption) and
// accepts only if all of them are zero.
bool ArchiveReader::IsZeroTailedEndBlock() {
    if (current.type != END_BLOCK || (current.flags & END_ZERO_TAIL_OK) == 0)
        return false;
    KeptPosition keep(*this);
    uint8_t tail[END_ZERO_TAIL_SIZE];
    if (!Seek(FILE_BEGIN, Position() - (int64_t)END_ZERO_TAIL_SIZE) ||
        Read(tail, (int32_t)END_ZERO_TAIL_SIZE) != (int32_t)END_ZERO_TAIL_SIZE)
        return false;
    for (uint8_t b : tail)
        if (b != 0)
            return false;
    return true;
}
