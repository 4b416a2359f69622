// One file entry of the archive walk: the local name made safe, the skip rules, the password,
// the folder or the output file, the data through the stream and the decoder, the CRC check,
// times and attributes. A file that fails is deleted by its DiskFile on the way out.
#include <string.h>

#include "archive/archive_reader.h"
#include "extract/existing_files.h"
#include "extract/extraction.h"
#include "platform/below_destination.h"
#include "platform/charset.h"
#include "platform/disk_file.h"
#include "platform/file_modes.h"
#include "platform/file_time.h"
#include "platform/paths.h"
#include "run/error_reporter.h"
#include "run/front_end.h"
#include "run/messages.h"
#include "run/run_notes.h"

namespace {

// Beyond this size an entry is given its length in advance only when its packed size is
// plausible for the archive it sits in.
const int64_t RESERVE_TRUST_LIMIT = 100000000;
// Smaller files are written in a few calls; giving them their length first only adds calls.
const int64_t RESERVE_MIN_SIZE = 1 << 20;
// A header claiming more than this ratio of unpacked to packed bytes is not trusted.
const int64_t RESERVE_MAX_RATIO = 2048;
const uint8_t HOST_FIRST_FOREIGN = 3;

bool IsSupportedMethod(const EntryHeader& entry) {
    return entry.unpackVersion == UNPACK_VERSION_29 || entry.unpackVersion == UNPACK_VERSION_36 ||
           entry.method == METHOD_STORE;
}

// packSize * 2048 > unpSize without the overflow the sizes of a hostile header could cause.
bool RatioIsPlausible(int64_t packSize, int64_t unpSize) {
    if (packSize < 0 || unpSize < 0)
        return false;
    return packSize > unpSize / RESERVE_MAX_RATIO;
}

bool SelectedByMasks(ExtractOptions& options, const char* name) {
    if (options.masks.Count() == 0)
        return MaskMatches("*", name);
    // With hits to mark, every mask is tried: the caller reports those that selected nothing.
    bool selected = false;
    const char* mask = nullptr;
    options.masks.Rewind();
    for (int32_t i = 0; options.masks.NextString(&mask); i++) {
        if (!MaskMatches(mask, name))
            continue;
        selected = true;
        if (options.maskHits == nullptr)
            return true;
        options.maskHits[i] = 1;
    }
    return selected;
}

// Archived names always use '\'; the output paths use the system's separator.
void WideToNativeSeparators(wchar16* path) {
#ifndef _WIN32
    for (; *path != 0; path++)
        if (*path == u'\\')
            *path = u'/';
#else
    (void)path;
#endif
}

const wchar16* WideOrNull(const wchar16* name) {
    return name[0] != 0 ? name : nullptr;
}

}  // namespace

bool Extractor::ExtractFileEntry(ArchiveReader& reader) {
    EntryHeader& entry = reader.file;
    outputMade = false;
    outputIsNew = false;
    if (stopAtNextFile)
        return false;

    OemToAnsi(entry.name, entry.name, sizeof entry.name);
    char localName[PATH_BUFFER_SIZE];
    wchar16 localWideName[PATH_BUFFER_SIZE];
    CopyBounded(localName, entry.name, sizeof localName);
    localWideName[0] = 0;
    bool selected = SelectedByMasks(*options, entry.name);

    if (entry.HasFlag(ENTRY_UNICODE_NAME)) {
        StripUnsafePrefix(entry.wideName, localWideName);
        // The Unicode name wins for the narrow path too, when the system can spell it.
        char converted[PATH_BUFFER_SIZE];
        if (WideToAnsi(localWideName, converted, sizeof converted) && IsAcceptableName(converted))
            CopyBounded(localName, converted, sizeof localName);
    }
    StripUnsafePrefix(localName, localName);
    ToNativeSeparators(localName);
    WideToNativeSeparators(localWideName);

    if (entry.hostSystem < HOST_FIRST_FOREIGN && (entry.attributes & ATTRIBUTE_VOLUME_LABEL) != 0) {
        // A volume label is never extracted; any data it carries is not a header either.
        reader.SkipToNextBlock();
        return true;
    }
    if (entry.HasFlag(ENTRY_SKIP))
        selected = false;
    // A POSIX mode is kept aside: the attributes below become the Windows ones.
    hasArchivedMode = entry.hostSystem == HOST_UNIX;
    archivedMode = entry.attributes;
    if (entry.hostSystem >= HOST_FIRST_FOREIGN)
        entry.attributes = reader.IsDirectory() ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_ARCHIVE;

    continuedInNext = entry.HasFlag(ENTRY_CONTINUED_IN_NEXT);
    nextVolumeMissing = false;
    // Wrapping arithmetic: the sizes come straight from the archive.
    reader.Seek(FILE_BEGIN, (int64_t)((uint64_t)reader.nextBlockPos - (uint64_t)entry.packSize));

    bool skipSolid = false;
    bool extract = false;
    if (!selected)
        skipSolid = reader.isSolid;
    if (selected || skipSolid) {
        if (!ReportFileStart(localName, skipSolid))
            return false;

        if (entry.HasFlag(ENTRY_ENCRYPTED) && password[0] == 0) {
            bool given = AskPassword(PASSWORD_FILE, localName, password, sizeof password);
            password[sizeof password - 1] = 0;
            if (!given || password[0] == 0) {
                password[0] = 0;
                AppendErrorLine(nullptr);
                // Nobody could be asked: that was said already, and no password was wrong.
                if (!PasswordWasUnavailable())
                    AppendErrorLine(MessageText(MSG_WRONG_PASSWORD), localName);
                passwordRefused = true;
                return false;
            }
        }

        CopyBounded(outputName, localName, sizeof outputName);
        if (entry.HasFlag(ENTRY_UNICODE_NAME))
            WideCopyBounded(outputWideName, localWideName, PATH_BUFFER_SIZE);
        else
            outputWideName[0] = 0;

        // A piece continued from an earlier volume has lost its beginning.
        extract = !skipSolid && !entry.HasFlag(ENTRY_CONTINUED_FROM_PREV);
        if (!IsSupportedMethod(entry)) {
            ReportMessage(archiveName, MessageText(MSG_UNKNOWN_METHOD), localName);
            extract = false;
            RaiseExitCode(EXITCODE_MINOR);
        }

        if (reader.IsDirectory()) {
            if (extract)
                ExtractFolder(reader);
            // A folder has no data; whatever a hostile header claims is passed over.
            reader.SkipToNextBlock();
            return true;
        }

        DiskFile output;
        if (extract && !options->verifyOnly && !OpenOutput(reader, output))
            extract = false;
        // The next entries of a solid group need the decoder state this one leaves.
        if (!extract && reader.isSolid) {
            skipSolid = true;
            extract = true;
        }
        if (extract)
            DecodeData(reader, output, skipSolid, localName);
    }

    if (nextVolumeMissing || !reader.IsOpen())
        return false;
    if (!extract)
        reader.SkipToNextBlock();
    return true;
}

bool Extractor::ExtractFolder(ArchiveReader& reader) {
    EntryHeader& entry = reader.file;
    matchedFiles++;
    ReportFileOpened();
    // An entry naming the destination itself ('.'): that folder is the user's, not ours to change.
    if (options->verifyOnly || (outputName[0] == 0 && outputWideName[0] == 0))
        return true;
    const FileDateTime* modification = options->setModificationTime ? &entry.modified : nullptr;
    const FileDateTime* creation = options->setCreationTime ? &entry.created : nullptr;
    const FileDateTime* access = options->setAccessTime ? &entry.accessed : nullptr;
    char link[PATH_BUFFER_SIZE];
    bool created = false;
    BelowResult result = MakeFolderBelow(outputName, WideOrNull(outputWideName), entry.attributes,
                                         modification, creation, access, true, &created, link);
    if (result == BELOW_NOT_FOLDER) {
        // A file stands where the folder goes: the user may let it be removed.
        bool declined = false;
        CreateOutputFile(nullptr, outputName, outputWideName, entry.dosTime, entry.unpSize, &declined);
        result = MakeFolderBelow(outputName, WideOrNull(outputWideName), entry.attributes,
                                 modification, creation, access, true, &created, link);
    }
    if (result == BELOW_DONE) {
        outputMade = true;
        outputIsNew = created;
        if (hasArchivedMode)
            ApplyArchivedMode(outputName, WideOrNull(outputWideName), archivedMode, options->keepSpecialModes);
        return true;
    }
    if (result == BELOW_LINK)
        ReportLinkRefused(link);
    else
        ReportCannotCreateFolder(archiveName, outputName);
    RaiseExitCode(EXITCODE_NO_CREATE);
    return false;
}

bool Extractor::OpenOutput(ArchiveReader& reader, DiskFile& output) {
    EntryHeader& entry = reader.file;
    bool declined = false;
    if (CreateOutputFile(&output, outputName, outputWideName, entry.dosTime, entry.unpSize, &declined))
        return true;
    if (declined) {
        ReportFileKept(outputName);
        return false;
    }
    ReportCannotCreate(archiveName, outputName);
    RaiseExitCode(EXITCODE_NO_CREATE);
    if (IsAcceptableName(outputName))
        return false;
    // A name this system refuses gets one more try with the offending characters replaced.
    ReportMessage(archiveName, MessageText(MSG_NAME_REPAIRED), outputName);
    RepairName(outputName);
    outputWideName[0] = 0;
    declined = false;
    if (CreateOutputFile(&output, outputName, outputWideName, entry.dosTime, entry.unpSize, &declined))
        return true;
    if (!declined)
        ReportCannotCreate(archiveName, outputName);
    return false;
}

void Extractor::DecodeData(ArchiveReader& reader, DiskFile& output, bool skipSolid,
                           const char* shownName) {
    EntryHeader& entry = reader.file;
    bool writing = !skipSolid && !options->verifyOnly;
    if (!skipSolid) {
        ReportFileOpened();
        // A file made below the destination is new and plain; anything else may be a device.
        if (writing && !output.madeBelow && output.IsCharacterOrPipe()) {
            ReportMessage(archiveName, MessageText(MSG_OUTPUT_IS_DEVICE), outputName);
            AbortOnWriteFailure(archiveName, outputName);
        }
        matchedFiles++;
    }

    packedRead = 0;
    unpackedWritten = 0;
    unpackedCrc = 0xFFFFFFFFu;
    packedCrc = 0xFFFFFFFFu;
    SetDecryption(entry.HasFlag(ENTRY_ENCRYPTED) ? entry.unpackVersion : 0, password,
                  entry.HasFlag(ENTRY_HAS_SALT) ? entry.salt : nullptr,
                  entry.unpackVersion >= UNPACK_VERSION_36);
    packedRemaining = entry.packSize;
    SetFiles(&reader, &output);
    testMode = !writing;
    skipUnpackedCrc = skipSolid;

    bool reserved = false;
    if (writing && entry.unpSize >= RESERVE_MIN_SIZE && !reader.brokenHeader && RatioIsPlausible(entry.packSize, entry.unpSize) &&
        (entry.unpSize < RESERVE_TRUST_LIMIT || reader.Length() > entry.packSize)) {
        output.ReserveLength(entry.unpSize);
        reserved = true;
    }

    if (!entry.HasFlag(ENTRY_CONTINUED_FROM_PREV)) {
        if (entry.method == METHOD_STORE)
            CopyStored(entry.unpSize);
        else
            RunDecoder(decoder, entry.unpSize, entry.unpackVersion, entry.HasFlag(ENTRY_SOLID));
    }
    if (reader.IsOpen())
        reader.SkipToNextBlock();
    if (skipSolid)
        return;

    // After a volume switch the reader holds the last piece's header, whose CRC covers the
    // whole entry.
    if (~unpackedCrc != reader.file.dataCrc) {
        int id = reader.file.HasFlag(ENTRY_ENCRYPTED) ? MSG_ENCRYPTED_CRC_FAILED : MSG_CRC_FAILED;
        ReportMessage(archiveName, MessageText(id), shownName);
        RaiseExitCode(EXITCODE_DAMAGED);
        return;  // the output is still open and unfinished: its object deletes it
    }
    if (!writing)
        return;
    // Data that ended early must not leave the reserved length behind as zeros.
    if (reserved && unpackedWritten < entry.unpSize)
        output.CutAtPosition();
    output.ApplyTimes(options->setModificationTime ? &entry.modified : nullptr,
                      options->setCreationTime ? &entry.created : nullptr,
                      options->setAccessTime ? &entry.accessed : nullptr);
    // Through the handle where the system allows it, so the name is never looked up again. An
    // archived POSIX mode decides the permissions alone.
    bool modeSet = hasArchivedMode && output.madeBelow &&
                   ApplyArchivedModeToHandle(output.handle, archivedMode, options->keepSpecialModes);
    bool attributesSet = modeSet || ApplyAttributesToHandle(output.handle, entry.attributes);
    output.Close();
    if (!attributesSet)
        output.ApplyAttributes(entry.attributes);
    if (hasArchivedMode && !modeSet)
        ApplyArchivedMode(outputName, WideOrNull(outputWideName), archivedMode, options->keepSpecialModes);
    outputMade = true;
    outputIsNew = true;
}
