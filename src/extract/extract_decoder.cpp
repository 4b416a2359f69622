// The run's one LZ decoder, made, driven and destroyed for the extraction driver. Kept apart
// so that the decoder's declarations never meet the archive format's in one unit.
#include <new>

#include "extract/extraction.h"
#include "sfx/error_reporter.h"
#include "unpack/lz_decoder.h"

LzDecoder* MakeRunDecoder(PackedStream* stream) {
    LzDecoder* decoder = new (std::nothrow) LzDecoder(stream);
    if (decoder == nullptr)
        ReportOutOfMemory();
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
