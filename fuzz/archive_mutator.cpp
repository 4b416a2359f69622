// The format-aware mutator of the archive targets: takes the block chain apart, changes one
// header field, one block's data or the order of the blocks, and seals every header CRC again
// (and, one time in DATA_CRC_ONE_IN, the data CRCs), so that a changed input gets past the
// header checks into the decoders, filters and volume logic. Plain byte mutation stays in use.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "archive/format.h"
#include "platform/crc32.h"
#include "unpack/lz_decoder.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

const int PLAIN_ONE_IN = 4;       // inputs left to the plain byte mutation
const int DATA_CRC_ONE_IN = 8;    // inputs whose data CRCs are computed again
const int64_t CRC_DECODE_LIMIT = 1 << 20;  // larger entries keep their data CRC

struct Block {
    std::vector<uint8_t> header;
    std::vector<uint8_t> data;
};

uint16_t Get16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
void Put16(uint8_t* p, uint32_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> 8 * i); }

bool HasDataSize(const std::vector<uint8_t>& h) {
    return h.size() >= BLOCK_DATA_SIZE_OFFSET + 4 && (Get16(&h[BLOCK_FLAGS_OFFSET]) & BLOCK_HAS_DATA_SIZE) != 0;
}

// The archive as prefix (marker included), blocks in order and whatever follows the last
// block that could be read. False when there is no marker or the headers are encrypted.
struct Archive {
    std::vector<uint8_t> prefix;
    std::vector<Block> blocks;
    std::vector<uint8_t> tail;

    bool Parse(const uint8_t* data, size_t size) {
        const uint8_t* marker = MarkerBytes();
        size_t start = SIZE_MAX;
        for (size_t i = 0; i + MARKER_SIZE <= size && start == SIZE_MAX; i++)
            if (memcmp(data + i, marker, MARKER_SIZE) == 0)
                start = i;
        if (start == SIZE_MAX)
            return false;
        size_t pos = start + MARKER_SIZE;
        prefix.assign(data, data + pos);
        while (pos + BLOCK_HEADER_SIZE <= size) {
            uint16_t headSize = Get16(data + pos + BLOCK_HEAD_SIZE_OFFSET);
            if (headSize < BLOCK_HEADER_SIZE || pos + headSize > size)
                break;
            Block b;
            b.header.assign(data + pos, data + pos + headSize);
            if (b.header[BLOCK_TYPE_OFFSET] == MAIN_BLOCK &&
                (Get16(&b.header[BLOCK_FLAGS_OFFSET]) & MAIN_HEADERS_ENCRYPTED) != 0)
                return false;
            size_t dataSize = HasDataSize(b.header) ? Get32(&b.header[BLOCK_DATA_SIZE_OFFSET]) : 0;
            if (dataSize > size - pos - headSize)
                break;
            b.data.assign(data + pos + headSize, data + pos + headSize + dataSize);
            pos += headSize + dataSize;
            blocks.push_back(b);
        }
        tail.assign(data + pos, data + size);
        return !blocks.empty();
    }

    size_t Write(uint8_t* out, size_t maxSize) const {
        std::vector<uint8_t> all(prefix);
        for (const Block& b : blocks) {
            all.insert(all.end(), b.header.begin(), b.header.end());
            all.insert(all.end(), b.data.begin(), b.data.end());
        }
        all.insert(all.end(), tail.begin(), tail.end());
        if (all.size() > maxSize)
            return 0;
        memcpy(out, all.data(), all.size());
        return all.size();
    }
};

// Header fields worth aiming at: flags, sizes, version, method, name size, attributes.
const size_t FIELD_OFFSETS[] = {BLOCK_TYPE_OFFSET, BLOCK_FLAGS_OFFSET, BLOCK_FLAGS_OFFSET + 1,
                                BLOCK_HEAD_SIZE_OFFSET, ENTRY_PACK_SIZE_LOW_OFFSET, ENTRY_UNP_SIZE_LOW_OFFSET,
                                ENTRY_HOST_SYSTEM_OFFSET, ENTRY_UNPACK_VERSION_OFFSET, ENTRY_METHOD_OFFSET,
                                ENTRY_NAME_SIZE_OFFSET, ENTRY_ATTRIBUTES_OFFSET};
const uint32_t INTERESTING[] = {0, 1, 2, 7, 0x10, 0x1D, 0x24, 0x30, 0x35, 0x7F, 0x80, 0xFF, 0x100,
                                0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};

void MutateField(Block& b, std::minstd_rand& rnd) {
    size_t offset = FIELD_OFFSETS[rnd() % (sizeof FIELD_OFFSETS / sizeof FIELD_OFFSETS[0])];
    if (rnd() % 4 == 0 || offset >= b.header.size())
        offset = HEAD_CRC_START + rnd() % (b.header.size() - HEAD_CRC_START);
    size_t width = offset == ENTRY_PACK_SIZE_LOW_OFFSET || offset == ENTRY_UNP_SIZE_LOW_OFFSET ||
                   offset == ENTRY_ATTRIBUTES_OFFSET ? 4 : offset == BLOCK_HEAD_SIZE_OFFSET ||
                   offset == ENTRY_NAME_SIZE_OFFSET ? 2 : 1;
    if (offset + width > b.header.size())
        width = 1;
    uint32_t old = width == 4 ? Get32(&b.header[offset]) : width == 2 ? Get16(&b.header[offset]) : b.header[offset];
    uint32_t value;
    switch (rnd() % 4) {
    case 0: value = INTERESTING[rnd() % (sizeof INTERESTING / sizeof INTERESTING[0])]; break;
    case 1: value = old ^ (1u << (rnd() % (8 * width))); break;
    case 2: value = old + (uint32_t)(rnd() % 33) - 16; break;
    default: value = (uint32_t)rnd(); break;
    }
    if (width == 4)
        Put32(&b.header[offset], value);
    else if (width == 2)
        Put16(&b.header[offset], value);
    else
        b.header[offset] = (uint8_t)value;
}

// The block's data through the byte mutator; its size field follows.
void MutateData(Block& b, size_t room) {
    size_t size = b.data.size();
    b.data.resize(size + room);
    size_t n = LLVMFuzzerMutate(b.data.data(), size, size + room);
    b.data.resize(n);
    if (HasDataSize(b.header))
        Put32(&b.header[BLOCK_DATA_SIZE_OFFSET], (uint32_t)n);
}

void MutateOrder(Archive& a, std::minstd_rand& rnd) {
    // The main block stays first: the reader expects it there.
    size_t n = a.blocks.size();
    if (n < 2)
        return;
    size_t i = 1 + rnd() % (n - 1), j = 1 + rnd() % (n - 1);
    switch (rnd() % 3) {
    case 0: std::swap(a.blocks[i], a.blocks[j]); break;
    case 1: a.blocks.insert(a.blocks.begin() + (long)j, a.blocks[i]); break;
    default: a.blocks.erase(a.blocks.begin() + (long)i); break;
    }
}

void SealHeaders(Archive& a) {
    for (Block& b : a.blocks) {
        uint32_t crc = Crc32Update(0xFFFFFFFFu, b.header.data() + HEAD_CRC_START, b.header.size() - HEAD_CRC_START);
        Put16(&b.header[BLOCK_HEAD_CRC_OFFSET], ~crc & 0xFFFF);
    }
}

// Counts the CRC of what the decoder writes.
class CrcIo : public MemoryUnpackIo {
public:
    CrcIo(const uint8_t* packed, size_t size) : MemoryUnpackIo(packed, size, nullptr, 0) {}
    void WriteUnpacked(const uint8_t* data, size_t count) override {
        crc = Crc32Update(crc, data, count);
        outputSize += count;
    }
    uint32_t crc = 0xFFFFFFFFu;
};

// Every plain file entry's data CRC as its (changed) data now decodes; solid entries go
// through one decoder in order, as in extraction.
void SealDataCrcs(Archive& a) {
    static LzDecoder* decoder = nullptr;
    static CrcIo* io = nullptr;
    if (decoder == nullptr) {
        io = new CrcIo(nullptr, 0);
        decoder = new LzDecoder(io);
        decoder->AttachWindow(nullptr);
    }
    decoder->StartEntry(false);
    for (Block& b : a.blocks) {
        std::vector<uint8_t>& h = b.header;
        if (h[BLOCK_TYPE_OFFSET] != FILE_BLOCK || h.size() < ENTRY_FIXED_SIZE)
            continue;
        uint16_t flags = Get16(&h[BLOCK_FLAGS_OFFSET]);
        int64_t unpSize = Get32(&h[ENTRY_UNP_SIZE_LOW_OFFSET]);
        if ((flags & (ENTRY_ENCRYPTED | ENTRY_HIGH_SIZES | ENTRY_CONTINUED_FROM_PREV |
                      ENTRY_CONTINUED_IN_NEXT)) != 0 || unpSize > CRC_DECODE_LIMIT)
            continue;
        uint32_t crc;
        if (h[ENTRY_METHOD_OFFSET] == METHOD_STORE) {
            crc = ~Crc32Update(0xFFFFFFFFu, b.data.data(), b.data.size() < (size_t)unpSize ? b.data.size() : (size_t)unpSize);
        } else {
            *io = CrcIo(b.data.data(), b.data.size());
            decoder->outputLimit = unpSize;
            decoder->Unpack(h[ENTRY_UNPACK_VERSION_OFFSET], (flags & ENTRY_SOLID) != 0);
            crc = ~io->crc;
        }
        Put32(&h[ENTRY_DATA_CRC_OFFSET], crc);
    }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    std::minstd_rand rnd(seed);
    Archive a;
    if (rnd() % PLAIN_ONE_IN == 0 || !a.Parse(data, size))
        return LLVMFuzzerMutate(data, size, maxSize);
    BuildCrc32Table();
    size_t used = size - a.tail.size();
    size_t room = maxSize > used ? maxSize - used : 0;
    Block& b = a.blocks[rnd() % a.blocks.size()];
    switch (rnd() % 4) {
    case 0:
    case 1: MutateField(b, rnd); break;
    case 2:
        if (!b.data.empty()) {
            MutateData(b, room);
            break;
        }
        MutateField(b, rnd);
        break;
    default: MutateOrder(a, rnd); break;
    }
    if (rnd() % DATA_CRC_ONE_IN == 0)
        SealDataCrcs(a);
    SealHeaders(a);
    size_t n = a.Write(data, maxSize);
    return n != 0 ? n : LLVMFuzzerMutate(data, size, maxSize);
}
