// The one routine that reads sub-block data. Sizes come from the header: the memory target
// is never declared larger than the buffer actually allocated for it.
#include "archive/sub_block.h"

#include <new>
#include "archive/archive_reader.h"
#include "archive/packed_stream.h"
#include "run/error_reporter.h"
#include "run/messages.h"
#include "unpack/lz_decoder.h"

namespace {

// The decoder is large (tables, filter state): it lives on the heap for the one call.
class ScopedDecoder {
public:
    explicit ScopedDecoder(UnpackIo* stream) {
        void* memory = HeapAllocate(sizeof(LzDecoder));
        if (memory == nullptr)
            FaultOutOfMemory();
        decoder = new (memory) LzDecoder(stream);
        decoder->AttachWindow(nullptr);
    }
    ~ScopedDecoder() {
        decoder->~LzDecoder();
        HeapRelease(decoder);
    }
    LzDecoder* operator->() { return decoder; }

private:
    ScopedDecoder(const ScopedDecoder&) = delete;
    ScopedDecoder& operator=(const ScopedDecoder&) = delete;
    LzDecoder* decoder;
};

}  // namespace

bool ReadSubBlockData(ArchiveReader& reader, GrowArray<uint8_t>* data, DiskFile* file) {
    EntryHeader& sub = reader.sub;
    if (reader.computedHeadCrc != sub.headCrc) {
        ReportMessage(reader.name, MessageText(MSG_SUBBLOCK_HEADER_CORRUPT));
        RaiseExitCode(EXITCODE_DAMAGED);
        return false;
    }
    if (sub.method < METHOD_FIRST || sub.method > METHOD_LAST || sub.unpackVersion > MAX_UNPACK_VERSION) {
        ReportMessage(reader.name, MessageText(MSG_SUBBLOCK_METHOD_UNKNOWN));
        return false;
    }
    if (sub.packSizeLow == 0 && !sub.HasFlag(ENTRY_CONTINUED_IN_NEXT))
        return true;

    PackedStream stream;
    if (file == nullptr && data != nullptr) {
        // The array counts in int32; a larger size could never be allocated anyway.
        if (sub.unpSizeLow > (uint32_t)INT32_MAX)
            FaultOutOfMemory();
        // Stored data cannot unpack to more than its packed bytes; the array grows as the
        // data comes, so a hostile claim costs nothing until the data is really there.
        uint32_t room = sub.unpSizeLow;
        if (sub.method == METHOD_STORE && room > sub.packSizeLow)
            room = sub.packSizeLow;
        stream.SetUnpackToMemory(data, room);
    }
    if (sub.HasFlag(ENTRY_ENCRYPTED)) {
        const char* password = reader.options->password;
        if (password[0] == 0)
            return false;
        stream.SetDecryption(sub.unpackVersion, password,
                             sub.HasFlag(ENTRY_HAS_SALT) ? sub.salt : nullptr,
                             sub.unpackVersion >= UNPACK_VERSION_36);
    }
    stream.packedRemaining = (int64_t)sub.packSizeLow;
    stream.showProgress = false;
    stream.SetFiles(&reader, file);
    stream.continuedInNext = sub.HasFlag(ENTRY_CONTINUED_IN_NEXT);
    stream.subHeader = &sub;

    if (sub.method == METHOD_STORE) {
        stream.CopyStored((int64_t)sub.unpSizeLow);
    } else {
        ScopedDecoder decoder(&stream);
        decoder->outputLimit = (int64_t)sub.unpSizeLow;
        decoder->Unpack(sub.unpackVersion, false);
    }

    if (~stream.unpackedCrc != sub.dataCrc) {
        ReportMessage(reader.name, MessageText(MSG_SUBBLOCK_CRC_FAILED), sub.name);
        RaiseExitCode(EXITCODE_DAMAGED);
        if (data != nullptr)
            data->Clear();
        return false;
    }
    return true;
}
