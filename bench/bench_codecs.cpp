// Codec adapters for zep_bench. Our data goes through the packer's encoders and comes back
// through the extraction's LzDecoder (unpack version 29, as `zep create` writes it), into a
// plain memory buffer, like the peers' buffer-to-buffer calls.
#include "bench_codecs.h"

#include <bzlib.h>
#include <lzma.h>
#include <string.h>
#include <zlib.h>
#include <zstd.h>

#include "bench_io.h"
#include "pack/ppm_entry_encoder.h"

namespace {

// Entry sizes of a tar as zep create would see its files: each member (its header and padded
// data) is one entry; the end blocks join the last one.
std::vector<size_t> TarEntries(const Bytes& tar) {
    // Walks the 512-byte tar headers in order; the sizes it returns always add up to tar.size(),
    // which the per-entry decoder relies on when it checks that the output is full.
    std::vector<size_t> sizes;
    size_t at = 0;
    // Stops at the first header whose first byte is zero (the end blocks) or when less than a
    // whole header remains.
    while (at + 512 <= tar.size() && tar[at] != 0) {
        size_t size = 0;
        // The member's data size is the octal field at header offsets 124 to 135; parsing ends at
        // the first byte that is not an octal digit.
        for (size_t i = 124; i < 136 && tar[at + i] >= '0' && tar[at + i] <= '7'; i++)
            size = size * 8 + (size_t)(tar[at + i] - '0');
        // Data is padded to whole blocks: a size of 1000 gives (1000 + 511) / 512 * 512 = 1024, so
        // next = at + 512 + 1024.
        size_t next = at + 512 + (size + 511) / 512 * 512;
        // A member cut short, as after --quick or --sample trimming, ends the walk, and its bytes
        // fall to the last entry below.
        if (next > tar.size())
            break;
        sizes.push_back(next - at);
        at = next;
    }
    // With no complete member (an empty tar or a zero first byte), one entry of size 0 is made so
    // the next line can give it the whole buffer.
    if (sizes.empty())
        sizes.push_back(0);
    // End blocks and any cut-short tail join the last entry: for members of 1536 and 1024 bytes in
    // a 10240-byte tar, the entries are 1536 and 8704.
    sizes.back() += tar.size() - at;
    return sizes;
}

// One solid group, an entry per file, as zep create --solid packs the corpus folder. The
// output starts with the entry count and each entry's packed and unpacked sizes.
bool SolidEntriesEncode(const Bytes& in, int level, bool filters, Bytes* out) {
    LzEncoder encoder;
    if (!encoder.Init(level))
        return false;
    encoder.EnableFilters(filters);
    std::vector<size_t> sizes = TarEntries(in);
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++)
            out->push_back((uint8_t)(v >> (8 * i)));
    };
    // The count is written byte by byte in little-endian order.
    put32((uint32_t)sizes.size());
    size_t table = out->size();
    // Reserves 8 bytes per entry for the packed and unpacked sizes. They are filled in after each
    // entry is encoded, because the packed size is only known then; the sink appends after this
    // table.
    out->resize(table + 8 * sizes.size());
    VectorSink sink(out);
    size_t at = 0;
    for (size_t i = 0; i < sizes.size(); i++) {
        // Each entry's packed size is the growth of out across its own encoding.
        size_t before = out->size();
        // Every entry after the first passes true, matching the decoder's Unpack(29, i > 0).
        encoder.StartEntry(i > 0);
        if (!FeedEntry(&encoder, in.data() + at, sizes[i], &sink))
            return false;
        uint32_t packed = (uint32_t)(out->size() - before), size = (uint32_t)sizes[i];
        memcpy(out->data() + table + 8 * i, &packed, 4);
        memcpy(out->data() + table + 8 * i + 4, &size, 4);
        at += sizes[i];
    }
    return true;
}

bool OurLzEntriesEncode(const Bytes& in, int level, Bytes* out) {
    return SolidEntriesEncode(in, level, false, out);
}

bool OurLzFiltersEncode(const Bytes& in, int level, Bytes* out) {
    return SolidEntriesEncode(in, level, true, out);
}

// Reads the layout that SolidEntriesEncode writes: a count, a table of packed and unpacked sizes,
// then the entries' packed bytes one after another.
bool OurEntriesDecode(const Bytes& packed, Bytes* out) {
    if (packed.size() < 4)
        return false;
    uint32_t count;
    memcpy(&count, packed.data(), 4);
    // The whole size table must fit before any entry is read.
    if (packed.size() < 4 + 8 * (size_t)count)
        return false;
    BufferIo io(packed, out);
    io.readPos = 4 + 8 * (size_t)count;
    LzDecoder decoder(&io);
    decoder.AttachWindow(nullptr);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t size, unpacked;
        memcpy(&size, packed.data() + 4 + 8 * i, 4);
        memcpy(&unpacked, packed.data() + 8 + 8 * i, 4);
        // readEnd keeps the decoder's reads inside this entry's packed bytes.
        io.readEnd = io.readPos + size;
        if (io.readEnd > packed.size())
            return false;
        size_t start = io.writePos;
        // outputLimit caps this entry's output at the size recorded for it.
        decoder.outputLimit = (int64_t)unpacked;
        decoder.Unpack(29, i > 0);
        // Each entry must produce exactly its recorded size. Otherwise the next entry would be
        // written at the wrong offset.
        if (io.writePos != start + unpacked)
            return false;
        // The next entry starts at the table's boundary, however many bytes the decoder actually
        // consumed.
        io.readPos = io.readEnd;
    }
    // overflow is set when BufferIo had to clip a write at the end of out. The total written must
    // fill out, whose size the caller set to the original length.
    return !io.overflow && io.writePos == out->size();
}

// The whole tar as one PPM entry, as zep create packs a file: order `level`, a 16 MiB heap,
// long repeats as copy codes.
bool OurPpmEncode(const Bytes& in, int level, Bytes* out) {
    std::unique_ptr<EntryEncoder> encoder = CreatePpmEncoder({level, 16}, 3);
    if (!encoder || !encoder->BeginEntry(false))
        return false;
    VectorSink sink(out);
    // Fed in 1 MiB pieces: 2.5 MiB goes as 1, 1 and 0.5 MiB. An empty input skips the loop and
    // only finishes the entry.
    const size_t CHUNK = 1 << 20;
    for (size_t at = 0; at < in.size(); at += CHUNK)
        if (!encoder->Encode(in.data() + at, in.size() - at < CHUNK ? in.size() - at : CHUNK, sink))
            return false;
    return encoder->FinishEntry(sink);
}

bool ZlibEncode(const Bytes& in, int level, Bytes* out) {
    // compressBound gives the worst-case size. compress2 then overwrites size with the actual
    // length, which the later resize keeps.
    uLongf size = compressBound((uLong)in.size());
    out->resize(size);
    if (compress2(out->data(), &size, in.data(), (uLong)in.size(), level) != Z_OK)
        return false;
    out->resize(size);
    return true;
}

bool ZlibDecode(const Bytes& packed, Bytes* out) {
    uLongf size = (uLongf)out->size();
    // out arrives sized to the original length, and uncompress reports back how much it wrote;
    // anything short of a full buffer is a failure.
    return uncompress(out->data(), &size, packed.data(), (uLong)packed.size()) == Z_OK && size == out->size();
}

bool ZstdEncode(const Bytes& in, int level, Bytes* out) {
    out->resize(ZSTD_compressBound(in.size()));
    size_t size = ZSTD_compress(out->data(), out->size(), in.data(), in.size(), level);
    if (ZSTD_isError(size))
        return false;
    out->resize(size);
    return true;
}

bool ZstdDecode(const Bytes& packed, Bytes* out) {
    size_t size = ZSTD_decompress(out->data(), out->size(), packed.data(), packed.size());
    return !ZSTD_isError(size) && size == out->size();
}

bool XzEncode(const Bytes& in, int level, Bytes* out) {
    // The buffer is sized to the library's worst-case bound. size is the output position, which
    // must start at 0; it ends as the packed length.
    out->resize(lzma_stream_buffer_bound(in.size()));
    size_t size = 0;
    if (lzma_easy_buffer_encode((uint32_t)level, LZMA_CHECK_CRC64, nullptr, in.data(), in.size(), out->data(),
                                &size, out->size()) != LZMA_OK)
        return false;
    out->resize(size);
    return true;
}

bool XzDecode(const Bytes& packed, Bytes* out) {
    // No memory limit, so the decoder never refuses for memory at any xz level.
    uint64_t memoryLimit = UINT64_MAX;
    size_t inPos = 0, outPos = 0;
    return lzma_stream_buffer_decode(&memoryLimit, 0, nullptr, packed.data(), &inPos, packed.size(), out->data(),
                                     &outPos, out->size()) == LZMA_OK &&
           outPos == out->size();
}

bool Bzip2Encode(const Bytes& in, int level, Bytes* out) {
    // Bound of input plus 1% plus 600 bytes: 1,000,000 bytes give 1,010,600. The trailing
    // arguments are the level as block size, verbosity 0 and work factor 30.
    unsigned int size = (unsigned int)(in.size() + in.size() / 100 + 600);
    out->resize(size);
    if (BZ2_bzBuffToBuffCompress((char*)out->data(), &size, (char*)const_cast<uint8_t*>(in.data()),
                                 (unsigned int)in.size(), level, 0, 30) != BZ_OK)
        return false;
    out->resize(size);
    return true;
}

bool Bzip2Decode(const Bytes& packed, Bytes* out) {
    unsigned int size = (unsigned int)out->size();
    return BZ2_bzBuffToBuffDecompress((char*)out->data(), &size, (char*)const_cast<uint8_t*>(packed.data()),
                                      (unsigned int)packed.size(), 0, 0) == BZ_OK &&
           size == out->size();
}

}  // namespace

// The order matters: BenchCorpus uses the first codec that runs (zep LZ level 3 here) as the
// reference for the ratio column.
std::vector<Codec> BenchCodecs() {
    return {
        {"zep LZ level 3", 3, OurLzEncode, OurDecode, nullptr},
        {"zep LZ level 1", 1, OurLzEncode, OurDecode, nullptr},
        {"zep LZ level 5", 5, OurLzEncode, OurDecode, nullptr},
        {"zep LZ-3 per file", 3, OurLzEntriesEncode, OurEntriesDecode, nullptr},
        {"zep LZ-3 per file + filters", 3, OurLzFiltersEncode, OurEntriesDecode, nullptr},
        {"zep PPM order 6, 16 MiB", 6, OurPpmEncode, OurDecode, nullptr},
        {"zlib -9", 9, ZlibEncode, ZlibDecode, nullptr},
        {"zstd -19", 19, ZstdEncode, ZstdDecode, nullptr},
        {"xz -9", 9, XzEncode, XzDecode, nullptr},
        {"bzip2 -9", 9, Bzip2Encode, Bzip2Decode, nullptr},
    };
}
