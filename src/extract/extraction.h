// The extraction driver: walks an archive block by block and extracts every selected entry
// into the current folder, with folders, times, attributes and the CRC check. The module's
// Install action and `zep extract` both come here.
#pragma once
#include <stdint.h>

#include "archive/extract_options.h"
#include "archive/packed_stream.h"
#include "platform/platform_types.h"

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
    bool outputMade;         // the current entry's output is complete
    bool outputIsNew;        // ... and this run made it: only then may sub-blocks act on it
    bool stopAtNextFile;     // a trailer was seen
    bool passwordRefused;    // a file's password question gave nothing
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

// Extracts the archive in the named file (the module itself) into the current folder, or with
// verifyOnly (zep test) decodes and checks every entry and creates nothing. The results are
// the files, the log lines and the run's exit code, which is reset to 0 first.
// restoreSecurity: apply stored security descriptors to what the run creates (the module does;
// zep only when asked).
void RunExtraction(const char* archivePath, bool verifyOnly = false, bool restoreSecurity = true);
// Same run with settings of the caller's own (masks, archives, password, times).
void RunExtractionWithOptions(ExtractOptions& options);
// The run's one LZ decoder, made and driven for the driver (extract_decoder.cpp).
LzDecoder* MakeRunDecoder(PackedStream* stream);
void DestroyRunDecoder(LzDecoder* decoder);
void RunDecoder(LzDecoder* decoder, int64_t outputLimit, int32_t version, bool solid);
