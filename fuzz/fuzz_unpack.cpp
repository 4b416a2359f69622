// Fuzz target: the decoder on raw packed data, without an archive around it. The first byte
// picks the unpack version and whether a second, solid entry follows on the rest of the input;
// the next three bytes give the output limit of each entry.
#include "unpack/lz_decoder.h"

namespace {

// Just past one window, so that wrapping is reached, and small enough to keep inputs quick:
// damaged PPM data goes on producing bytes until the limit.
const int64_t MAX_OUTPUT_LIMIT = WINDOW_SIZE + 0x10000;
const size_t OUTPUT_CAPACITY = 1 << 16;
uint8_t gOutput[OUTPUT_CAPACITY];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    int32_t version = (data[0] & 1) != 0 ? 36 : 29;
    bool secondEntry = (data[0] & 2) != 0;
    int64_t limit = ((int64_t)data[1] << 16 | (int64_t)data[2] << 8 | data[3]) % MAX_OUTPUT_LIMIT;
    MemoryUnpackIo io(data + 4, size - 4, gOutput, OUTPUT_CAPACITY);
    LzDecoder decoder(&io);
    decoder.AttachWindow(nullptr);
    decoder.outputLimit = limit;
    decoder.Unpack(version, false);
    if (secondEntry) {
        decoder.outputLimit = limit;
        decoder.outputWritten = 0;
        decoder.Unpack(version, true);
    }
    return 0;
}
