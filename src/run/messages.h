// The message table: every user-visible text the core and the front ends show, by number.
// MessageText is the single lookup; a translation hook may rewrite its result in place.
#pragma once

enum MessageId {
    MSG_SELECT_DESTINATION = 100,
    MSG_EXTRACTING = 101,
    MSG_SKIPPING = 102,
    MSG_UNEXPECTED_END = 103,
    MSG_FILE_HEADER_CORRUPT = 104,
    MSG_COMMENT_HEADER_CORRUPT = 105,
    MSG_COMMENT_CORRUPT = 106,
    MSG_NO_MEMORY = 107,
    MSG_UNKNOWN_METHOD = 108,
    MSG_CANNOT_OPEN = 109,
    MSG_CANNOT_CREATE = 110,
    MSG_CANNOT_CREATE_FOLDER = 111,
    MSG_ENCRYPTED_CRC_FAILED = 112,
    MSG_CRC_FAILED = 113,
    MSG_PACKED_CRC_FAILED = 114,
    MSG_WRONG_PASSWORD = 115,
    MSG_WRITE_ERROR = 116,
    MSG_READ_ERROR = 117,
    MSG_CLOSE_ERROR = 118,
    MSG_VOLUME_ABSENT = 119,
    MSG_BAD_ARCHIVE = 120,
    MSG_EXTRACTING_FROM = 121,
    MSG_NEXT_VOLUME = 123,
    MSG_ARCHIVE_HEADER_CORRUPT = 124,
    MSG_CLOSE = 125,
    MSG_ERROR = 126,
    MSG_ERRORS_SUMMARY = 127,
    MSG_BYTES = 128,
    MSG_MODIFIED_ON = 129,
    MSG_FOLDER_NOT_ACCESSIBLE = 130,
    MSG_CREATE_FAILED_SUMMARY = 131,
    MSG_CORRUPT_FILES_SUMMARY = 132,
    MSG_ALL_FILES = 133,
    MSG_LINK_NOT_FOLLOWED = 170,  // ours: writes below the destination never follow a link
    MSG_INSTRUCTIONS_FIRST = 150,  // 150 to 155: the default welcome text, in pieces
    MSG_INSTRUCTIONS_LAST = 155,

    // Ids the program reports without a text: they log nothing, but their callers still
    // raise exit codes. Kept named so that a build adding texts knows where they are used.
    MSG_SEEK_ERROR = 516,
    MSG_UNUSED_523 = 523,
    MSG_NO_FILES_EXTRACTED = 835,
    MSG_SECURITY_NOT_SET = 996,
    MSG_OUTPUT_IS_DEVICE = 1030,
    MSG_NAME_REPAIRED = 1110,
    MSG_SUBBLOCK_HEADER_CORRUPT = 1135,
    MSG_SUBBLOCK_METHOD_UNKNOWN = 1136,
    MSG_SUBBLOCK_CRC_FAILED = 1137,
};

const int MESSAGE_CAPACITY = 256;  // a message result holds at most 255 characters
const int MESSAGE_RING_SIZE = 8;   // results stay valid for this many calls

// The English text of an id; "" for an id without text. Never null.
const char* EnglishMessageText(int id);

// The (possibly translated) text of an id in the next of eight 256-byte buffers; the last
// eight results stay valid. Never null; "" for an id without text.
const char* MessageText(int id);

// Translation hook: called on each MessageText result, may rewrite the buffer in place
// (capacity bytes, zero-terminated). Null (the default) keeps the English texts.
typedef void (*MessageTranslator)(char* text, int capacity);
void SetMessageTranslator(MessageTranslator translator);
