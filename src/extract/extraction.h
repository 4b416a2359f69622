// The extraction driver: walks an archive block by block and extracts every selected entry
// into the current folder, with folders, times, attributes and the CRC check. The module's
// Install action and `zep extract` both come here.
#pragma once
#include <stdint.h>

#include "archive/extract_options.h"
#include "platform/platform_types.h"
#include "sfx/settings.h"
#include "unpack/packed_stream.h"

class ArchiveReader;
class DiskFile;
class LzDecoder;

// One extraction run: the packed data stream of the file entries, the decoder whose window
// and solid state carry from entry to entry, and the state kept between entries.
class Extractor : public PackedStream {
public:
    Extractor();
    ~Extractor() override;
    Extractor(const Extractor&) = delete;
    Extractor& operator=(const Extractor&) = delete;

    // Runs ExtractOneArchive for every archive of the options; raises exit code 1 when
    // nothing at all was attempted.
    void ExtractAll(ExtractOptions& runOptions);
    void ExtractOneArchive(const char* name, const wchar16* wideName);
    // Acts on the block ReadBlockHeader has just read (headerSize is its result); false
    // ends this archive.
    bool ExtractEntry(ArchiveReader& reader, int32_t headerSize);

    LzDecoder* decoder;  // owned; made once per run
    ExtractOptions* options;
    char password[PASSWORD_CAPACITY];     // for encrypted entries, kept once given
    char archiveName[PATH_BUFFER_SIZE];
    wchar16 archiveWideName[PATH_BUFFER_SIZE];
    char outputName[PATH_BUFFER_SIZE];     // the current entry's output path
    wchar16 outputWideName[PATH_BUFFER_SIZE];  // empty without a Unicode name
    int32_t matchedFiles;    // folders attempted plus files opened for output
    bool outputMade;         // the current entry's output is complete: sub-blocks may act on it
    bool stopAtNextFile;     // a trailer was seen
    bool passwordRefused;    // a file's password question gave nothing
    bool verifyOnly;         // decode and check every entry, create nothing (zep test)
    bool hasArchivedMode;    // the current entry carries a POSIX mode (archived on POSIX)
    uint32_t archivedMode;

private:
    bool ExtractFileEntry(ArchiveReader& reader);
    bool ExtractFolder(ArchiveReader& reader);
    bool OpenOutput(ArchiveReader& reader, DiskFile& output);
    // shownName: the entry's name as the log announced it.
    void DecodeData(ArchiveReader& reader, DiskFile& output, bool skipSolid,
                    const char* shownName);
};

// Extracts the archive in the named file (the module itself) into the current folder. The
// results are the files, the log lines and the exit code of the ErrorReporter, which is
// reset to 0 first.
void RunExtraction(const char* archivePath);
// Same run with settings of the caller's own (masks, archives, password, times).
void RunExtractionWithOptions(ExtractOptions& options);
// zep test: every later run decodes and checks each entry without creating anything.
void SetExtractionTestMode(bool verifyOnly);

// The decoder lives in its own translation unit (its header and the archive format both
// declare a BlockType); the driver reaches it through these.
LzDecoder* MakeRunDecoder(PackedStream* stream);
void DestroyRunDecoder(LzDecoder* decoder);
void RunDecoder(LzDecoder* decoder, int64_t outputLimit, int32_t version, bool solid);
