// Finding and decoding the archive comment. Only the "CMT" sub-block form carries text; the
// older form inside the main header only marks the archive as commented.
#include "archive/comment.h"

#include <string.h>
#include "archive/archive_reader.h"
#include "archive/sub_block.h"
#include "platform/charset.h"
#include "platform/crc32.h"
#include "run/error_reporter.h"

void ReadSfxComment(const char* path, char** text, int32_t* length) {
    BuildCrc32Table();
    gRun.exitCode = EXITCODE_DONE;
    ArchiveReader reader(nullptr);
    if (!reader.OpenArchive(path, nullptr))
        return;
    GrowArray<uint8_t> comment;
    if (!LoadCommentText(reader, comment))
        return;
    // One extra byte holds the terminator. If allocation fails, text and length keep their old
    // values.
    char* copy = (char*)HeapAllocate((size_t)comment.count + 1);
    if (copy == nullptr)
        return;
    memcpy(copy, comment.items, (size_t)comment.count);
    copy[comment.count] = 0;
    *text = copy;
    *length = comment.count;
}

bool LoadCommentText(ArchiveReader& reader, GrowArray<uint8_t>& text) {
    if (!reader.hasComment)
        return false;
    ArchiveReader::KeptPosition keep(reader);
    // The old form yields no text and returns false. keep restores the position on every return.
    if (reader.main.flags & MAIN_HAS_OLD_COMMENT) {
        reader.Seek(FILE_BEGIN, (int64_t)reader.archiveStart + (int64_t)ENCRYPTED_HEADERS_OFFSET);
        reader.ReadBlockHeader();
        return false;
    }
    // The first block after the main header lies at archiveStart + MARKER_SIZE + main.headSize.
    reader.Seek(FILE_BEGIN, (int64_t)reader.archiveStart + (int64_t)MARKER_SIZE + reader.main.headSize);
    if (reader.FindNamedSubBlock(SUBHEAD_COMMENT) == 0)
        return false;
    return DecodeCommentText(reader, text) > 0;
}

int32_t DecodeCommentText(ArchiveReader& reader, GrowArray<uint8_t>& text) {
    bool utf16 = (reader.sub.attributes & SUBFLAG_COMMENT_UTF16) != 0;
    if (!ReadSubBlockData(reader, &text, nullptr))
        return 0;
    int32_t length = text.count;
    if (!utf16)
        return length;
    // With 7 bytes there are 3 units, and the seventh byte is ignored.
    int32_t units = length / 2;  // an odd last byte is dropped
    if (units == 0) {
        text.SetCount(0);
        return 0;
    }
    // Room for four narrow bytes per unit must stay countable.
    if (units > (INT32_MAX - 1) / 4)
        FaultOutOfMemory();
    GrowArray<wchar16> wide(units + 1);
    BytesLEToWide(text.items, wide.items, (size_t)units);
    wide[units] = 0;
    // Makes room for up to four narrow bytes per unit plus a terminator. For 3 units the count is
    // 13: WideToAnsi may fill 12 bytes, and index 12 holds the zero.
    text.SetCount(units * 4 + 1);
    WideToAnsi(wide.items, (char*)text.items, (size_t)units * 4);
    text[units * 4] = 0;
    // The length comes from strlen, so a zero unit inside the text cuts it there.
    length = (int32_t)strlen((const char*)text.items);
    text.SetCount(length);
    return length;
}
