// Decodes the packed entries of the conformance archives (LZ, filter and PPM groups) with one
// decoder per archive, as an extraction run would, and checks every entry's size and CRC-32
// against its header.
#include <gtest/gtest.h>

#include "platform/crc32.h"
#include "unit/unpack_lz_archive_walker.h"
#include "unit/unpack_lz_stream_writer.h"

using namespace lztest;

namespace {

// Decodes every packed entry of every archive of a group; returns the number decoded.
int CheckGroup(const std::string& group) {
    int decoded = 0;
    for (const std::vector<Entry>& archive : GroupArchives(group)) {
        VectorIo io;
        LzDecoder decoder(&io);
        decoder.AttachWindow(nullptr);
        for (const Entry& e : archive) {
            SCOPED_TRACE(group + "/" + e.name);
            io.StartEntry(e.packed);
            decoder.outputLimit = (int64_t)e.unpackedSize;
            decoder.Unpack(e.unpackVersion, (e.flags & 0x10) != 0);
            EXPECT_EQ(io.out.size(), e.unpackedSize);
            EXPECT_EQ(Crc32Of(io.out.data(), io.out.size()), e.dataCrc);
            decoded++;
        }
    }
    return decoded;
}

TEST(LzConformance, LzGroup) {
    if (ListDirectory(ConformanceDir() + "/lz").empty())
        GTEST_SKIP() << "no conformance fixtures";
    EXPECT_GE(CheckGroup("lz"), 10);
}

TEST(LzConformance, FilterGroup) {
    if (ListDirectory(ConformanceDir() + "/filters").empty())
        GTEST_SKIP() << "no conformance fixtures";
    EXPECT_GE(CheckGroup("filters"), 6);
}

TEST(LzConformance, PpmGroup) {
    if (ListDirectory(ConformanceDir() + "/ppm").empty())
        GTEST_SKIP() << "no conformance fixtures";
    EXPECT_GE(CheckGroup("ppm"), 4);
}

}  // namespace
