// The bit reader's buffer management. The hot operations (PeekBits, SkipBits) are inline in
// the header; decoders with a fast path of their own read inputBuffer directly.
#include "unpack/bit_input.h"

#include <stdlib.h>
#include <string.h>

#include "platform/fault.h"

BitReader::BitReader() {
    inputBuffer = (uint8_t*)calloc(1, INPUT_BUFFER_SIZE + INPUT_BUFFER_SLACK);
    if (inputBuffer == nullptr)
        FaultOutOfMemory();
}

BitReader::~BitReader() {
    free(inputBuffer);
}

void BitReader::Load(const uint8_t* data, size_t size) {
    if (size > (size_t)INPUT_BUFFER_SIZE)
        size = INPUT_BUFFER_SIZE;
    if (size > 0)
        memcpy(inputBuffer, data, size);
    memset(inputBuffer + size, 0, INPUT_BUFFER_SIZE + INPUT_BUFFER_SLACK - size);
    Rewind();
}
