// Fuzz target: the whole extraction of an arbitrary archive, as `zep test` runs it: the reader,
// the packed data stream, decryption, the decoder and the CRC checks, creating nothing. The
// archive is read from memory, and one extractor with its decoder and window serves every input.
// Encrypted entries and headers get the password "secret", which the crypt seeds use. Inputs
// are changed by the archive mutator (archive_mutator.cpp) as well as byte by byte.
#include <new>

#include "extract/extraction.h"
#include "fuzz/fuzz_support.h"
#include "platform/crc32.h"
#include "unpack/lz_decoder.h"

namespace {

// Made once; a jump out of AbortRun leaves it whole (it lives outside the skipped frames).
Extractor* gExtractor = nullptr;
ExtractOptions* gOptions = nullptr;

bool MakeExtractor() {
    gExtractor = new (std::nothrow) Extractor;
    gOptions = new (std::nothrow) ExtractOptions;
    if (gExtractor == nullptr || gOptions == nullptr)
        return false;
    gExtractor->decoder = MakeRunDecoder(gExtractor);
    gOptions->masks.AddString("*", nullptr);
    gOptions->archiveNames.AddString(FUZZ_ARCHIVE_NAME, nullptr);
    gOptions->verifyOnly = true;
    return true;
}

// What one run leaves in the extractor, back to the start of a run: no solid state, no
// password kept, nothing counted.
void ResetExtractor() {
    gExtractor->Reset();
    gExtractor->decoder->StartEntry(false);
    gExtractor->password[0] = 0;
    gExtractor->matchedFiles = 0;
    gExtractor->outputMade = false;
    gExtractor->stopAtNextFile = false;
    gExtractor->passwordRefused = false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (gExtractor == nullptr && !MakeExtractor())
        abort();
    ServeFuzzInput(data, size);
    ResetFuzzRun("secret");
    BuildCrc32Table();
    ResetExtractor();
    gFuzzAbortArmed = true;
    if (setjmp(gFuzzAbortJump) == 0) {
        gExtractor->ExtractAll(*gOptions);
        gFuzzAbortArmed = false;
    } else {
        ForgetRegisteredFiles();
    }
    return 0;
}
