// Fuzz target: the marker search and the block header reader on their own: the archive check
// (main header, comment scan), the comment text, then every block header up to the end as
// `zep list` walks them. The archive is read from memory and changed by the archive mutator as
// well as byte by byte. Encrypted headers get the password "secret".
#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "fuzz/fuzz_support.h"
#include "platform/crc32.h"

namespace {

ArchiveReader* gReader = nullptr;
ExtractOptions* gOptions = nullptr;
GrowArray<uint8_t>* gComment = nullptr;

void WalkBlocks(const char* path) {
    if (!gReader->OpenExisting(path, nullptr))
        return;
    if (!gReader->CheckArchive(true) || !gReader->IsOpen())
        return;
    // The comment comes through the reader's own stream and a decoder of its own.
    LoadCommentText(*gReader, *gComment);
    // A hostile archive may hold many tiny blocks; the bound keeps one input short.
    for (int n = 0; n < 100000; n++) {
        if (gReader->ReadBlockHeader() <= 0)
            break;
        gReader->SkipToNextBlock();
    }
    // The search helpers restart from the first block.
    gReader->Seek(FILE_BEGIN, 0);
    if (gReader->CheckArchive(true) && gReader->IsOpen())
        gReader->FindNamedSubBlock("STM");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ServeFuzzInput(data, size);
    ResetFuzzRun("secret");
    BuildCrc32Table();
    gFuzzAbortArmed = true;
    if (setjmp(gFuzzAbortJump) == 0) {
        gOptions = new ExtractOptions;
        snprintf(gOptions->password, sizeof gOptions->password, "secret");
        gReader = new ArchiveReader(gOptions);
        gComment = new GrowArray<uint8_t>;
        WalkBlocks(FUZZ_ARCHIVE_NAME);
        gFuzzAbortArmed = false;
    } else {
        ForgetRegisteredFiles();
    }
    delete gComment;
    gComment = nullptr;
    delete gReader;
    delete gOptions;
    gReader = nullptr;
    gOptions = nullptr;
    return 0;
}
