// Finding an entry's method and filters for a listing: the first bit of an LZ or PPM stream
// says which, and decoding a bounded start of an LZ stream shows the filter programs it
// defines. The decoder is the extraction's own, fed from memory, its output dropped.
#include "sfx/console/entry_method.h"

#include <new>
#include <vector>

#include "archive/archive_reader.h"
#include "unpack/lz_decoder.h"
#include "unpack/standard_filters.h"

// Packed bytes from a buffer; the unpacked bytes are not kept.
class ProbeIo : public UnpackIo {
public:
    void Start(const uint8_t* bytes, size_t count) {
        packed = bytes;
        size = count;
        pos = 0;
    }
    int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
        size_t n = count < 0 ? 0 : (size_t)count;
        if (n > size - pos)
            n = size - pos;
        for (size_t i = 0; i < n; i++)
            buffer[i] = packed[pos + i];
        pos += n;
        return (int32_t)n;
    }
    void WriteUnpacked(const uint8_t*, size_t) override {}

private:
    const uint8_t* packed = nullptr;
    size_t size = 0;
    size_t pos = 0;
};

namespace {

int StandardTypeOf(const Filter* program) {
    if (program == nullptr || program->program.commandCount == 0 || program->program.commands == nullptr)
        return STD_NONE;
    const Command& first = program->program.commands[0];
    return first.opcode == OP_STANDARD ? (int)first.op1.value : STD_NONE;
}

}  // namespace

const char* FilterName(int standardType) {
    switch (standardType) {
    case STD_X86_CALL:
        return "x86";
    case STD_X86_CALL_JUMP:
        return "x86j";
    case STD_IA64_BRANCH:
        return "ia64";
    case STD_RGB_PREDICT:
        return "rgb";
    case STD_AUDIO_PREDICT:
        return "audio";
    case STD_DELTA:
        return "delta";
    case STD_TEXT_UPCASE:
        return "text";
    default:
        return "vm";
    }
}

MethodProbe::MethodProbe() : io(nullptr), decoder(nullptr) {}

MethodProbe::~MethodProbe() {
    delete decoder;
    delete io;
}

std::string MethodProbe::DescribeLzStart(const uint8_t* packed, size_t size, int32_t version,
                                         int64_t unpackedSize) {
    std::string method = "lz";
    if (decoder == nullptr) {
        io = new (std::nothrow) ProbeIo;
        // The decoder carries a 4 MiB window: keep it off the stack.
        decoder = io != nullptr ? new (std::nothrow) LzDecoder(io) : nullptr;
        if (decoder == nullptr)
            return method;
    }
    io->Start(packed, size);
    decoder->outputLimit = unpackedSize < METHOD_PROBE_UNPACKED ? unpackedSize : METHOD_PROBE_UNPACKED;
    decoder->Unpack(version, false);
    std::vector<int> seen;
    const GrowArray<Filter*>& programs = decoder->filters.programs;
    for (int32_t i = 0; i < programs.count; i++) {
        int type = StandardTypeOf(programs.items[i]);
        bool repeat = false;
        for (int s : seen)
            repeat = repeat || s == type;
        if (repeat)
            continue;
        seen.push_back(type);
        method += '+';
        method += FilterName(type);
    }
    return method;
}

std::string MethodProbe::Describe(ArchiveReader& reader, const EntryHeader& entry) {
    if (reader.IsDirectory())
        return "folder";
    if (entry.method == METHOD_STORE)
        return "store";
    if (entry.HasFlag(ENTRY_ENCRYPTED) || entry.HasFlag(ENTRY_SOLID) || entry.packSize <= 0)
        return "packed";
    int64_t want = entry.packSize < METHOD_PROBE_PACKED ? entry.packSize : METHOD_PROBE_PACKED;
    std::vector<uint8_t> packed((size_t)want);
    if (!reader.Seek(FILE_BEGIN, reader.nextBlockPos - entry.packSize))
        return "packed";
    int32_t got = reader.Read(packed.data(), (int32_t)want);
    if (got <= 0)
        return "packed";
    // A PPM stream sets its first bit. Its model may want hundreds of megabytes, and our
    // packer gives PPM entries no filters, so it is not decoded here.
    if ((packed[0] & 0x80) != 0)
        return "ppm";
    if (entry.unpackVersion != 29 && entry.unpackVersion != 36)
        return "lz";
    return DescribeLzStart(packed.data(), (size_t)got, entry.unpackVersion, entry.unpSize);
}
