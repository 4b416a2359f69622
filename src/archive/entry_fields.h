// Decoding the variable parts of an entry header: the name field (narrow OEM name, UTF-8 or
// compact Unicode form), the extended times, and the clean-up every file header gets.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "platform/platform_types.h"

struct EntryHeader;
class HeaderBuffer;

// A name field as read, zero-padded well past its length so that the compact Unicode form
// may refer to any position below NAME_CAPACITY and to operands past its end.
const size_t NAME_FIELD_BUFFER = 4096 + 16;

// The compact Unicode form: encoded holds count bytes (the part of the field after the
// narrow name's zero); copy runs take bytes of the whole field. The output always ends with
// a zero unit within capacity.
void DecodeWideName(const uint8_t* field, size_t fieldSize, const uint8_t* encoded, size_t count,
                    wchar16* output, size_t capacity);

// Fills header.name and header.wideName from the field (fieldSize bytes used, the buffer
// holding NAME_FIELD_BUFFER bytes). With ENTRY_UNICODE_NAME the wide form is decoded and the
// flag is cleared when that yields nothing.
void DecodeEntryName(EntryHeader& header, const uint8_t* field, size_t fieldSize);

// Reads the mode word and the times it announces. The modification time must already hold
// the DOS time of the header.
void ReadExtendedTimes(HeaderBuffer& buffer, EntryHeader& header);

// After a file header is read: directory flags for old entries, attributes of foreign hosts,
// and '\' as the only separator.
void NormaliseFileHeader(EntryHeader& header);
