// The PPM fixtures made by an independent packer: each archive holds one entry coded as a
// single PPM block that ends with the escape and code 2. A minimal block walker finds the
// entry's packed data; the model must reproduce the entry byte for byte (size and CRC-32).
#include <gtest/gtest.h>

#include <stdio.h>
#include <string>
#include <vector>

#include "platform/crc32.h"
#include "unpack/ppm_model.h"

namespace {

struct Entry {
    std::vector<uint8_t> packed;
    uint32_t unpackedSize = 0;
    uint32_t crc = 0;
};

bool ReadFile(const std::string& path, std::vector<uint8_t>* data) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    uint8_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        data->insert(data->end(), buffer, buffer + n);
    fclose(f);
    return true;
}

uint32_t Le(const std::vector<uint8_t>& d, size_t pos, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = (v << 8) | d[pos + i];
    return v;
}

// The first file entry of an archive that starts with the marker (no prefix, no encryption).
bool FirstEntry(const std::vector<uint8_t>& a, Entry* entry) {
    static const uint8_t marker[7] = {'Z', 'e', 'p', '!', 0x1A, 0x07, 0x00};
    if (a.size() < 7 || memcmp(a.data(), marker, 7) != 0)
        return false;
    size_t pos = 7;
    while (pos + 7 <= a.size()) {
        uint32_t type = a[pos + 2], flags = Le(a, pos + 3, 2), headSize = Le(a, pos + 5, 2);
        if (headSize < 7 || pos + headSize > a.size())
            return false;
        if (type == 0x74) {
            uint32_t packSize = Le(a, pos + 7, 4);
            if (flags & 0x0100 || pos + headSize + packSize > a.size())
                return false;
            entry->unpackedSize = Le(a, pos + 11, 4);
            entry->crc = Le(a, pos + 16, 4);
            entry->packed.assign(a.begin() + pos + headSize, a.begin() + pos + headSize + packSize);
            return true;
        }
        if (type == 0x7B)
            return false;
        size_t next = pos + headSize;
        if (type == 0x73 && (flags & 0x0002))
            next = pos + 13;
        else if (type != 0x73 && type != 0x7A && (flags & 0x8000))
            next += Le(a, pos + 7, 4);
        pos = next;
    }
    return false;
}

// Decodes one PPM block that holds literals only and ends with the escape and code 2.
bool DecodeLiteralBlock(const std::vector<uint8_t>& packed, size_t limit, std::vector<uint8_t>* out) {
    // The decoder's input buffer has slack after the data; the source gives 0 bytes there.
    MemoryByteSource source(packed.data(), packed.size());
    PpmModel model;
    int32_t escape = 2;
    if (!model.StartPpmBlock(&source, &escape))
        return false;
    while (out->size() <= limit) {
        int32_t ch = model.DecodePpmSymbol();
        if (ch < 0)
            return false;
        if (ch == escape) {
            int32_t code = model.DecodePpmSymbol();
            if (code == 2)
                return true;
            if (code != 1 && code < 6)
                return false;  // copies and new tables do not occur in these fixtures
        }
        out->push_back((uint8_t)ch);
    }
    return false;
}

class PpmConformance : public testing::TestWithParam<const char*> {};

TEST_P(PpmConformance, DecodesFixture) {
    std::string name = GetParam();
    std::string path = std::string(ZEP_TEST_DATA) + "/../conformance/ppm/" + name + "/" + name + ".zep";
    std::vector<uint8_t> archive;
    ASSERT_TRUE(ReadFile(path, &archive)) << path;
    Entry entry;
    ASSERT_TRUE(FirstEntry(archive, &entry));
    ASSERT_GE(entry.packed.size(), 1u);
    EXPECT_EQ(entry.packed[0] & 0x80, 0x80);  // a PPM block from the first byte
    std::vector<uint8_t> out;
    ASSERT_TRUE(DecodeLiteralBlock(entry.packed, entry.unpackedSize, &out));
    EXPECT_EQ(out.size(), entry.unpackedSize);
    EXPECT_EQ(Crc32Of(out.data(), out.size()), entry.crc);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PpmConformance,
                         testing::Values("order-2", "order-4", "order-16"));

}  // namespace
