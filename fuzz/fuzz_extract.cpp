// Fuzz target: the whole extraction of an arbitrary file, as `zep test` runs it: the reader,
// the packed data stream, decryption, the decoder and the CRC checks, creating nothing.
// Encrypted entries and headers get the password "secret", which the crypt seeds use.
#include <new>

#include "extract/extraction.h"
#include "fuzz/fuzz_support.h"
#include "platform/crc32.h"

namespace {

// Owned here rather than by RunExtraction so that a jump out of AbortRun can release it.
Extractor* gExtractor = nullptr;

void ReleaseExtractor() {
    delete gExtractor;
    gExtractor = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = FuzzInputPath("input.zep");
    if (!WriteFuzzInput(path, data, size))
        return 0;
    ResetFuzzRun("secret");
    BuildCrc32Table();

    ExtractOptions options;
    options.masks.AddString("*", nullptr);
    options.archiveNames.AddString(path, nullptr);
    options.verifyOnly = true;
    gFuzzAbortArmed = true;
    if (setjmp(gFuzzAbortJump) == 0) {
        gExtractor = new (std::nothrow) Extractor;
        if (gExtractor == nullptr)
            return 0;
        gExtractor->decoder = MakeRunDecoder(gExtractor);
        gExtractor->ExtractAll(options);
        gFuzzAbortArmed = false;
    } else {
        ForgetRegisteredFiles();
    }
    ReleaseExtractor();
    return 0;
}
