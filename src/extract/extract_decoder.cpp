// The run's one LZ decoder, made, driven and destroyed for the extraction driver, which keeps
// only a pointer to it and so needs none of the decoder's declarations.
#include <new>

#include "extract/extraction.h"
#include "platform/fault.h"
#include "unpack/lz_decoder.h"

LzDecoder* MakeRunDecoder(PackedStream* stream) {
    LzDecoder* decoder = new (std::nothrow) LzDecoder(stream);
    if (decoder == nullptr)
        FaultOutOfMemory();
    decoder->AttachWindow(nullptr);
    return decoder;
}

void DestroyRunDecoder(LzDecoder* decoder) {
    delete decoder;
}

void RunDecoder(LzDecoder* decoder, int64_t outputLimit, int32_t version, bool solid) {
    decoder->outputLimit = outputLimit;
    decoder->Unpack(version, solid);
}
