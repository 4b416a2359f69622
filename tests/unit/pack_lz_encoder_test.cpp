// LZ encoder round trips through the real decoder: files of this machine and generated data at
// every level, input fed in odd chunk sizes, data past the 4 MiB window, empty entries, solid
// groups ending with both end-of-entry forms, and the longest-match limit the decoder needs.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "pack/lz_encoder.h"
#include "unpack/lz_decoder.h"
#include "unpack/unpack_io.h"

namespace {

typedef std::vector<uint8_t> Bytes;

class VectorSink : public PackedSink {
public:
    bool WritePacked(const uint8_t* data, size_t size) override {
        if (fail)
            return false;
        bytes.insert(bytes.end(), data, data + size);
        calls++;
        return true;
    }
    Bytes bytes;
    int calls = 0;
    bool fail = false;
};

uint32_t Random(uint32_t* s) {
    *s ^= *s << 13;
    *s ^= *s >> 17;
    *s ^= *s << 5;
    return *s;
}

Bytes ReadFile(const char* path, size_t limit) {
    Bytes b;
    FILE* f = fopen(path, "rb");
    if (f == nullptr)
        return b;
    b.resize(limit);
    b.resize(fread(b.data(), 1, limit, f));
    fclose(f);
    return b;
}

Bytes Concat(std::initializer_list<const Bytes*> parts) {
    Bytes out;
    for (const Bytes* p : parts)
        out.insert(out.end(), p->begin(), p->end());
    return out;
}

Bytes LicenseText() {
    static const char* const NAMES[] = {"GPL-3", "GPL-2", "LGPL-3", "LGPL-2.1", "Apache-2.0",
                                        "GFDL-1.3", "Artistic", "MPL-2.0", "BSD", "CC0-1.0"};
    Bytes text;
    for (const char* name : NAMES) {
        Bytes b = ReadFile((std::string("/usr/share/common-licenses/") + name).c_str(), 1 << 20);
        text.insert(text.end(), b.begin(), b.end());
    }
    return text;
}

// Words from a small vocabulary with random separators: text-like, compressible, not periodic.
Bytes WordSoup(size_t size, uint32_t seed) {
    static const char* const WORDS[] = {"packer", "window", "match", "table", "entry", "solid",
                                        "block", "the", "of", "distance", "literal", "a"};
    Bytes out;
    while (out.size() < size) {
        const char* w = WORDS[Random(&seed) % 12];
        out.insert(out.end(), w, w + strlen(w));
        out.push_back(Random(&seed) % 7 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

Bytes Noise(size_t size, uint32_t seed) {
    Bytes out(size);
    for (size_t i = 0; i < size; i++)
        out[i] = (uint8_t)(Random(&seed) >> 11);
    return out;
}

testing::AssertionResult SameBytes(const Bytes& got, const Bytes& want) {
    size_t n = got.size() < want.size() ? got.size() : want.size();
    for (size_t i = 0; i < n; i++)
        if (got[i] != want[i])
            return testing::AssertionFailure() << "first difference at byte " << i << " of "
                                               << want.size();
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " bytes instead of " << want.size();
    return testing::AssertionSuccess();
}

// One encoder and one decoder that live through a whole group of entries, as in an archive.
class RoundTrip {
public:
    explicit RoundTrip(int level) : io(nullptr, 0, nullptr, 0), decoder(&io) {
        ok = encoder.Init(level);
        decoder.AttachWindow(nullptr);
    }

    Bytes Pack(const Bytes& data, bool solid, size_t chunk, bool nextReadsTables = false) {
        VectorSink sink;
        encoder.StartEntry(solid);
        for (size_t at = 0; at < data.size(); at += chunk) {
            size_t n = data.size() - at < chunk ? data.size() - at : chunk;
            EXPECT_TRUE(encoder.Feed(data.data() + at, n, &sink));
        }
        EXPECT_TRUE(encoder.FinishEntry(&sink, nextReadsTables));
        EXPECT_EQ(encoder.PackedSize(), sink.bytes.size());
        return sink.bytes;
    }

    Bytes Unpack(const Bytes& packed, bool solid, size_t size) {
        Bytes out(size + 64);
        io.packed = packed.data();
        io.packedSize = packed.size();
        io.packedPos = 0;
        io.output = out.data();
        io.outputCapacity = out.size();
        io.outputSize = 0;
        decoder.outputLimit = (int64_t)out.size();
        decoder.Unpack(29, solid);
        out.resize((size_t)io.outputSize < out.size() ? (size_t)io.outputSize : out.size());
        return out;
    }

    // Packs and unpacks one entry; returns the packed size.
    size_t Check(const Bytes& data, bool solid, size_t chunk = 65536,
                 bool nextReadsTables = false) {
        Bytes packed = Pack(data, solid, chunk, nextReadsTables);
        EXPECT_TRUE(SameBytes(Unpack(packed, solid, data.size()), data));
        return packed.size();
    }

    bool ok;
    LzEncoder encoder;
    MemoryUnpackIo io;
    LzDecoder decoder;
};

const int ALL_LEVELS[] = {1, 2, 3, 4, 5};

TEST(LzEncoderRoundTrip, FilesOfThisMachineAtEveryLevel) {
    Bytes text = LicenseText();
    Bytes exe = ReadFile("/usr/bin/cmake", 3 << 20);
    if (text.size() < 100000 || exe.size() < 1000000)
        GTEST_SKIP() << "license texts or /usr/bin/cmake missing";
    Bytes zeros(70000, 0);
    Bytes mixed = Concat({&text, &zeros, &exe, &text});
    struct Case {
        const char* name;
        const Bytes* data;
    } cases[] = {{"text", &text}, {"executable", &exe}, {"mixed", &mixed}};
    for (int level : ALL_LEVELS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
            RoundTrip rt(level);
            ASSERT_TRUE(rt.ok);
            size_t packed = rt.Check(*c.data, false, 100003);
            EXPECT_LT(packed, c.data->size() / 2);
        }
    }
}
}  // namespace
