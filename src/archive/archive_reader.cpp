// Opening an archive (marker search, main header, comment scan) and decoding its block
// headers one at a time. Every header is parsed from a HeaderBuffer, so a short or hostile
// header reads missing fields as zero instead of reading out of bounds.
#include "archive/archive_reader.h"

#include <string.h>
#include "run/error_reporter.h"
#include "run/front_end.h"
#include "run/messages.h"

namespace {

// Index of the first marker lying wholly within data, or -1.
int64_t FindMarker(const uint8_t* data, size_t size) {
    // Returns -1 when the data is shorter than one marker. The bound i + MARKER_SIZE <= size keeps
    // every compare inside data: a marker of n bytes has size - n + 1 possible starts, and a
    // marker that is cut off at the end is never matched.
    if (size < MARKER_SIZE)
        return -1;
    const uint8_t* marker = MarkerBytes();
    for (size_t i = 0; i + MARKER_SIZE <= size; i++) {
        // Only a position whose first byte matches pays for the full memcmp.
        if (data[i] != marker[0])
            continue;
        if (memcmp(data + i, marker, MARKER_SIZE) == 0)
            return (int64_t)i;
    }
    return -1;
}

}  // namespace

// Falls back to ownOptions when no options are given. The DiskFile base is built before any
// member, so input can bind to it and read its close count here.
ArchiveReader::ArchiveReader(ExtractOptions* options)
    : options(options != nullptr ? options : &ownOptions), input(*this) {
    // Every time of both entry headers starts from a known state, so a header without extended
    // times leaves no stale value.
    ResetTime(file.modified);
    ResetTime(file.created);
    ResetTime(file.accessed);
    ResetTime(file.archived);
    ResetTime(sub.modified);
    ResetTime(sub.created);
    ResetTime(sub.accessed);
    ResetTime(sub.archived);
}

ArchiveReader::~ArchiveReader() {}

bool ArchiveReader::OpenExisting(const char* archiveName, const wchar16* archiveWideName) {
    bool opened = DiskFile::OpenExisting(archiveName, archiveWideName);
    // Called whether or not the open succeeded, so nothing buffered from an earlier file survives.
    input.Opened();
    return opened;
}

bool ArchiveReader::OpenExistingOrReport(const char* archiveName, const wchar16* archiveWideName) {
    bool opened = DiskFile::OpenExistingOrReport(archiveName, archiveWideName);
    input.Opened();
    return opened;
}

bool ArchiveReader::OpenArchive(const char* archiveName, const wchar16* archiveWideName) {
    if (!OpenExistingOrReport(archiveName, archiveWideName))
        return false;
    // On a failed check the message is reported and the file is closed, so a false result never
    // leaves it open.
    if (!CheckArchive(false)) {
        ReportMessage(name, MessageText(MSG_BAD_ARCHIVE));
        Close();
        return false;
    }
    return true;
}

bool ArchiveReader::CheckArchive(bool acceptBrokenMain) {
    // Cleared first, so every early return leaves it false.
    headersEncrypted = false;
    uint8_t head[MARKER_SIZE];
    if (!Seek(FILE_BEGIN, 0) || Read(head, (int32_t)MARKER_SIZE) < (int32_t)MARKER_SIZE)
        return false;
    archiveStart = 0;
    if (memcmp(head, MarkerBytes(), MARKER_SIZE) != 0) {
        // The search read continues after the MARKER_SIZE bytes already in head. A failed or empty
        // read counts as no marker.
        uint8_t* window = (uint8_t*)HeapAllocate(MARKER_SEARCH_BUFFER);
        if (window == nullptr)
            FaultOutOfMemory();
        int32_t got = Read(window, (int32_t)MARKER_SEARCH_READ);
        int64_t found = got > 0 ? FindMarker(window, (size_t)got) : -1;
        HeapRelease(window);
        if (found < 0)
            return false;
        // found is relative to that read, which starts at MARKER_SIZE. For a marker at file offset
        // 5000, found is 5000 - MARKER_SIZE, and archiveStart comes out at 5000.
        archiveStart = (uint32_t)(MARKER_SIZE + found);
        // Reads the marker again, so the file stands just past it, where ReadBlockHeader takes the
        // main header.
        if (!Seek(FILE_BEGIN, archiveStart) || Read(head, (int32_t)MARKER_SIZE) < (int32_t)MARKER_SIZE)
            return false;
    }

    // Without a main header there is nothing to compare or to take flags from.
    if (ReadBlockHeader() == 0)
        return false;
    // The skip comes before the CRC test, so an accepted broken main header still leaves the file
    // on the next block.
    SkipToNextBlock();
    if (computedHeadCrc != main.headCrc) {
        ReportMessage(name, MessageText(MSG_ARCHIVE_HEADER_CORRUPT));
        if (!acceptBrokenMain)
            return false;
    }
    isSolid = (main.flags & MAIN_SOLID) != 0;
    hasComment = (main.flags & MAIN_HAS_OLD_COMMENT) != 0;
    headersEncrypted = (main.flags & MAIN_HEADERS_ENCRYPTED) != 0;
    // The flags are already set when an unsupported encryption version fails the check with a
    // minor exit code.
    if (main.encryptionVersion > MAX_ENCRYPTION_VERSION) {
        RaiseExitCode(EXITCODE_MINOR);
        return false;
    }

    // The comment scan; with encrypted headers this is where the password is first asked.
    {
        KeptPosition keep(*this);
        // KeptPosition restores only the file position. ReadBlockHeader overwrites blockPos and
        // nextBlockPos, so they are saved here by hand.
        int64_t savedBlockPos = blockPos;
        int64_t savedNextBlockPos = nextBlockPos;
        while (ReadBlockHeader() > 0) {
            // Only the sub-blocks directly after the main header are scanned. The first block of
            // another type ends the scan.
            if (currentBlockType != SUB_BLOCK)
                break;
            if (strcmp(sub.name, SUBHEAD_COMMENT) == 0)
                hasComment = true;
            SkipToNextBlock();
        }
        blockPos = savedBlockPos;
        nextBlockPos = savedNextBlockPos;
    }
    return true;
}

void ArchiveReader::SkipToNextBlock() {
    Seek(FILE_BEGIN, nextBlockPos);
}

int32_t ArchiveReader::FindBlockOfType(uint8_t type) {
    uint32_t counter = 0;
    for (;;) {
        int32_t size = ReadBlockHeader();
        if (size == 0)
            return 0;
        // An end block stops the search unless the end block itself is sought.
        if (type != END_BLOCK && currentBlockType == END_BLOCK)
            return 0;
        counter++;
        // Polls the run once every 128 headers: when counter reaches 128, 256 and so on.
        if ((counter & 0x7F) == 0)
            PollRun();
        if (currentBlockType == type)
            return size;
        SkipToNextBlock();
    }
}

int32_t ArchiveReader::FindNamedSubBlock(const char* subName) {
    for (;;) {
        int32_t size = ReadBlockHeader();
        if (size == 0 || currentBlockType == END_BLOCK)
            return 0;
        if (currentBlockType == SUB_BLOCK && strcmp(sub.name, subName) == 0)
            return size;
        SkipToNextBlock();
    }
}
