// The run and the archive walk: builds the options and the Extractor, opens each archive and
// dispatches every block (trailers, sub-blocks, end blocks and volume hand-overs); the file
// entries themselves are handled in extract_file.cpp.
#include "extract/extraction.h"

#include <new>
#include <string.h>

#include "archive/archive_reader.h"
#include "archive/volume.h"
#include "extract/security_streams.h"
#include "platform/charset.h"
#include "platform/crc32.h"
#include "platform/paths.h"
#include "platform/wipe.h"
#include "run/error_reporter.h"
#include "run/messages.h"

Extractor::Extractor()
    : decoder(nullptr), options(nullptr), matchedFiles(0), outputMade(false), outputIsNew(false),
      stopAtNextFile(false), passwordRefused(false), hasArchivedMode(false), archivedMode(0) {
    password[0] = 0;
    archiveName[0] = 0;
    archiveWideName[0] = 0;
    outputName[0] = 0;
    outputWideName[0] = 0;
}

Extractor::~Extractor() {
    DestroyRunDecoder(decoder);
    WipeMemory(password, sizeof password);
}

void RunExtraction(const char* archivePath, bool verifyOnly, bool restoreSecurity) {
    ExtractOptions options;
    options.masks.AddString("*", nullptr);
    options.archiveNames.AddString(archivePath, nullptr);
    options.restoreSecurity = restoreSecurity;
    options.setModificationTime = true;
    options.setCreationTime = true;
    options.setAccessTime = true;
    options.verifyOnly = verifyOnly;
    RunExtractionWithOptions(options);
}

void RunExtractionWithOptions(ExtractOptions& options) {
    BuildCrc32Table();
    gRun.exitCode = EXITCODE_DONE;
    // The extractor carries the decoder and its 4 MiB window: keep it off the stack.
    Extractor* extractor = new (std::nothrow) Extractor;
    if (extractor == nullptr)
        FaultOutOfMemory();
    extractor->decoder = MakeRunDecoder(extractor);
    extractor->ExtractAll(options);
    delete extractor;
    WipeMemory(options.password, sizeof options.password);
}

void Extractor::ExtractAll(ExtractOptions& runOptions) {
    options = &runOptions;
    passwordRefused = false;
    char name[PATH_BUFFER_SIZE];
    wchar16 wideName[PATH_BUFFER_SIZE];
    runOptions.archiveNames.Rewind();
    while (runOptions.archiveNames.NextStringCopy(name, wideName, PATH_BUFFER_SIZE))
        ExtractOneArchive(name, wideName);
    if (matchedFiles == 0) {
        // A refused password has said enough already.
        if (!passwordRefused)
            ReportMessage(archiveName, MessageText(MSG_NO_FILES_EXTRACTED));
        RaiseExitCode(EXITCODE_MINOR);
    }
}

void Extractor::ExtractOneArchive(const char* name, const wchar16* wideName) {
    CopyBounded(archiveName, name, sizeof archiveName);
    WideCopyBounded(archiveWideName, EmptyIfNull(wideName), PATH_BUFFER_SIZE);
    ArchiveReader reader(options);
    if (!reader.OpenExistingOrReport(archiveName, archiveWideName)) {
        RaiseExitCode(EXITCODE_NO_ARCHIVE);
        return;
    }
    if (!reader.CheckArchive(true)) {
        // Something that is not an archive counts only when it claims to be one by name.
        if (ExtensionEquals(archiveName, "zep"))
            RaiseExitCode(EXITCODE_MINOR);
        return;
    }
    // A failing encrypted header during the check closes the file.
    if (!reader.IsOpen())
        return;
    archiveSize = reader.Length();
    // A password typed for encrypted headers also serves the entries.
    if (options->password[0] != 0)
        CopyBounded(password, options->password, sizeof password);
    continuedInNext = false;
    outputMade = false;
    outputIsNew = false;
    stopAtNextFile = false;
    while (ExtractEntry(reader, reader.ReadBlockHeader())) {
    }
}

bool Extractor::ExtractEntry(ArchiveReader& reader, int32_t headerSize) {
    if (headerSize <= 0) {
        if (!continuedInNext)
            return false;
        // The last entry goes on in a volume this one does not announce with an end block.
        if (!SwitchToNextVolume(reader, nullptr)) {
            RaiseExitCode(EXITCODE_MINOR);
            return false;
        }
        stopAtNextFile = false;
    }
    switch (reader.currentBlockType) {
    case FILE_BLOCK:
        return ExtractFileEntry(reader);
    case TRAILER_BLOCK_76:
    case TRAILER_BLOCK_79:
        stopAtNextFile = true;
        break;
    case SUB_BLOCK:
        if (strcmp(reader.sub.name, SUBHEAD_AUTHENTICITY) == 0)
            stopAtNextFile = true;
        // Never onto something that was there before the run (the destination folder itself,
        // an existing folder).
        if (outputMade && outputIsNew)
            ApplySubBlock(*options, reader, outputName, outputWideName[0] != 0 ? outputWideName : nullptr);
        break;
    case END_BLOCK:
        if ((reader.end.flags & END_NEXT_VOLUME) == 0)
            return false;
        if (!SwitchToNextVolume(reader, nullptr)) {
            RaiseExitCode(EXITCODE_MINOR);
            return false;
        }
        stopAtNextFile = false;
        // The switch has read the new volume's first header; read it again in the loop.
        reader.Seek(FILE_BEGIN, reader.blockPos);
        return true;
    default:
        break;
    }
    reader.SkipToNextBlock();
    return true;
}
