// zep create: gathers the inputs, then writes module, archive start, comment, entries and
// end block in one pass. Everything that can fail before writing (options, module, script,
// inputs) is settled first, so a failure rarely costs a half-written archive, and any that
// does is deleted.
#include "pack/create_command.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include "pack/archive_writer.h"
#include "pack/create_options.h"
#include "pack/create_stop.h"
#include "pack/crypt_options.h"
#include "pack/input_scan.h"
#include "pack/method_choice.h"
#include "pack/module_identity.h"
#include "pack/output_check.h"
#include "pack/pack_report.h"
#include "pack/progress_line.h"
#include "pack/sfx_module.h"
#include "pack/translations.h"
#include "pack/volume_sink.h"
#include "pack/volume_splitter.h"
#include "platform/crc32.h"
#include "platform/disk_file.h"
#include "platform/paths.h"
#include "platform/read_ahead.h"
#include "platform/terminal.h"
#include "platform/worker_thread.h"

namespace {

// File data moves through one buffer of this size, whatever the size of the file.
const int32_t COPY_CHUNK = 1 << 20;
// Files up to this size are read whole on a second thread while the ones before are packed,
// with at most about READ_AHEAD_BUDGET bytes read and not yet packed.
const size_t READ_AHEAD_LARGEST = 512 << 10;
const size_t READ_AHEAD_BUDGET = 2 << 20;

bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) {
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    bytes.clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        // The comment's size is a 32-bit field.
        if (bytes.size() + got >= UNKNOWN_SIZE_LOW) {
            fclose(file);
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    bool ok = ferror(file) == 0;
    fclose(file);
    return ok;
}

struct EncoderSetUp {
    PackMethodChoice method;
    int level;
    PpmSettings ppm;
    std::unique_ptr<EntryEncoder> made;
};

void SetUpEncoder(void* setUp) {
    EncoderSetUp& s = *static_cast<EncoderSetUp*>(setUp);
    s.made = CreateMethodEncoder(s.method, s.level, s.ppm);
}

// An archive written inside a folder being packed must not swallow itself.
void DropTheArchiveItself(InputScanner& scanner, const std::string& archive) {
    std::filesystem::path archivePath = FsPathOf(archive, std::u16string());
    std::string archiveName = NamePart(archive.c_str());
    auto isArchive = [&](const InputItem& item) {
        // Comparing the names first spares a look at the disk for every other file.
        if (item.isDirectory || CompareNoCase(NamePart(item.diskName.c_str()), archiveName.c_str()) != 0)
            return false;
        std::error_code itemEc;
        bool same = std::filesystem::equivalent(FsPathOf(item.diskName, item.diskWideName), archivePath,
                                                itemEc);
        return !itemEc && same;
    };
    std::deque<InputItem> kept;
    for (InputItem& item : scanner.items) {
        if (isArchive(item))
            scanner.totalBytes -= item.size;
        else
            kept.push_back(std::move(item));
    }
    scanner.items.swap(kept);
}

// The volumes made, so that a first name other than the one asked for is no surprise.
void ReportVolumes(const std::vector<std::string>& names) {
    if (names.size() == 1)
        fprintf(stderr, "zep: one volume: %s\n", names[0].c_str());
    else
        fprintf(stderr, "zep: %u volumes: %s ... %s\n", (unsigned)names.size(), names.front().c_str(),
                names.back().c_str());
}

class CreateRun {
public:
    CreateRun(const CreateOptions& options, EntryEncoder& encoder, EntryEncoder* sampler)
        : options(options), encoder(encoder), sampler(sampler), progress(!options.quiet && IsTerminal(STREAM_ERROR)),
          volumes(options.volumeSize, options.partNaming),
          writer(Splitting() ? static_cast<ByteSink&>(volumes) : static_cast<ByteSink&>(sink)),
          splitter(writer, volumes) {
        // One buffer for every file: sized (and zeroed) once, not per file.
        size_t sample = sampler != nullptr ? sampler->SampleSize() : 0;
        buffer.resize(std::max<size_t>(COPY_CHUNK, sample));
    }

    bool Open() {
        if (!Splitting())
            return sink.Create(options.archive.c_str());
        volumes.endReserve = options.encryptHeaders ? HEADER_SALT_SIZE + CRYPT_BLOCK_SIZE : BLOCK_HEADER_SIZE;
        return volumes.Create(options.archive);
    }
    // The archive's (first) file.
    std::string FirstFileName() const {
        return Splitting() && !volumes.Names().empty() ? volumes.Names()[0] : options.archive;
    }
    const std::vector<std::string>* VolumeNames() const { return Splitting() ? &volumes.Names() : nullptr; }
    void EncryptHeaders(const HeaderCipher* cipher) {
        writer.SetHeaderCipher(cipher, (uint8_t)options.cryptVersion);
    }
    void SetTotalBytes(uint64_t total) { totalBytes = total; }
    int DroppedItems() const { return droppedItems; }
    bool WriteStart(const std::vector<uint8_t>& module, const std::vector<uint8_t>* script);
    // Starts reading the items' small files ahead; items must stay as they are until the end.
    void ReadAhead(const std::deque<InputItem>& items);
    bool AddItem(const InputItem& item, size_t index);
    bool Finish();
    void Abandon() {
        progress.Clear();
        if (Splitting())
            volumes.Discard();
        else
            sink.Discard();
    }

private:
    bool PackFile(const InputItem& item, const PackEntryInfo& info, size_t index);
    bool ReadFailed(const InputItem& item) {
        progress.Clear();
        PackError("cannot read %s: %s", item.diskName.c_str(), strerror(errno));
        return false;
    }
    bool Splitting() const { return options.volumeSize != 0; }
    ByteSink& Out() { return Splitting() ? static_cast<ByteSink&>(volumes) : static_cast<ByteSink&>(sink); }
    // Where packed data goes: through the splitter when the archive is split into volumes.
    PackedSink& DataSink() { return Splitting() ? static_cast<PackedSink&>(splitter) : writer; }
    // Between entries: a header of that size (plus one byte of data when withData) must fit.
    bool RoomForEntry(const PackEntryInfo& info, bool withData) {
        uint64_t bound = EntryHeaderBound(info.name.size(), options.encryptHeaders) + (withData ? 1 : 0);
        if (!Splitting() || splitter.EnsureRoom(bound))
            return true;
        progress.Clear();
        PackError("--volume-size is too small for the entry %s", info.name.c_str());
        return false;
    }
    bool WriteFailed() {
        progress.Clear();
        if (Splitting() && volumes.NamesRanOut())
            PackError("the volume names of this scheme ran out after %s; use a larger --volume-size "
                      "or --volume-naming part", volumes.Names().back().c_str());
        else
            PackError("cannot write %s: %s", Splitting() && !volumes.Names().empty() ? volumes.Names().back().c_str()
                                                                                    : options.archive.c_str(),
                      strerror(errno != 0 ? errno : EIO));
        return false;
    }

    const CreateOptions& options;
    EntryEncoder& encoder;
    EntryEncoder* sampler;  // the method encoder inside `encoder`, which may choose per file
    uint64_t totalBytes = 0;
    uint64_t doneBytes = 0;
    bool firstFile = true;
    int droppedItems = 0;  // inputs that vanished or could not be opened since the scan
    ProgressLine progress;
    FileSink sink;
    VolumeSink volumes;
    ArchiveWriter writer;
    VolumeSplitter splitter;
    std::vector<uint8_t> buffer;
    std::vector<ReadAheadFile> readAheadList;
    FileReadAhead readAhead;  // last: stops before what the list points at goes
};

// Frees a file read ahead once it is packed.
struct TakenFile {
    ReadAheadTaken taken;
    ~TakenFile() { free(taken.data); }
};

bool CreateRun::WriteStart(const std::vector<uint8_t>& module, const std::vector<uint8_t>* script) {
    uint16_t mainFlags = options.solid && encoder.SupportsSolid() ? MAIN_SOLID : 0;
    if (Splitting()) {
        mainFlags |= MAIN_VOLUME | (options.partNaming ? MAIN_PART_NUMBERING : 0);
        // The module reads its script from its own file: both must fit the first volume.
        uint64_t scriptBound = script != nullptr ? EntryHeaderBound(3, options.encryptHeaders) + script->size() : 0;
        if (module.size() + scriptBound > volumes.RoomOfFreshVolume()) {
            PackError("--volume-size is too small for the module and the script in the first volume");
            return false;
        }
    }
    if (!Out().Write(module.data(), module.size()) || !writer.WriteStart(mainFlags))
        return WriteFailed();
    if (script != nullptr && !writer.WriteComment(script->data(), script->size()))
        return WriteFailed();
    return true;
}

void CreateRun::ReadAhead(const std::deque<InputItem>& items) {
    readAheadList.resize(items.size());
    for (size_t i = 0; i < items.size(); i++) {
        const InputItem& item = items[i];
        ReadAheadFile& file = readAheadList[i];
        file.name = item.isDirectory ? nullptr : item.diskName.c_str();
        file.wideName = item.diskWideName.empty() ? nullptr : item.diskWideName.c_str();
        file.size = item.size;
    }
    readAhead.Start(readAheadList.data(), readAheadList.size(), READ_AHEAD_LARGEST, READ_AHEAD_BUDGET);
}

bool CreateRun::AddItem(const InputItem& item, size_t index) {
    PackEntryInfo info;
    info.name = item.storedName;
    info.attributes = item.attributes;
    if (item.unixMode != 0) {
        info.attributes = item.unixMode;
        info.hostSystem = HOST_UNIX;
    }
    info.modified = item.modified;
    if (item.isDirectory)
        return RoomForEntry(info, false) && (writer.AddDirectory(info) || WriteFailed());
    return PackFile(item, info, index);
}

bool CreateRun::PackFile(const InputItem& item, const PackEntryInfo& info, size_t index) {
    // Read whole on the second thread, or read here chunk by chunk.
    TakenFile early;
    early.taken = readAhead.Take(index);
    bool whole = early.taken.result == READ_AHEAD_READ;
    DiskFile input;
    input.reportErrors = false;
    const wchar16* wide = item.diskWideName.empty() ? nullptr : item.diskWideName.c_str();
    if (!whole && !input.OpenExisting(item.diskName.c_str(), wide)) {
        // Gone or locked since the scan: the archive is finished without it.
        progress.Clear();
        PackWarning("cannot read %s: %s", item.diskName.c_str(), strerror(errno));
        droppedItems++;
        doneBytes += item.size;
        return true;
    }
    // The first chunk serves as the method's sample too: a small file is read once.
    const uint8_t* chunk = whole ? early.taken.data : buffer.data();
    int32_t got = whole ? (int32_t)early.taken.size : input.Read(buffer.data(), COPY_CHUNK);
    if (got < 0)
        return ReadFailed(item);
    if (sampler != nullptr && sampler->SampleSize() != 0)
        sampler->ChooseFor(chunk, std::min((size_t)got, sampler->SampleSize()));
    // An encoder choosing per file may store this one: stored entries stand outside the
    // solid stream, and the first entry that joins it starts it.
    bool solid = options.solid && encoder.SupportsSolid() && !firstFile;
    if (encoder.SupportsSolid())
        firstFile = false;
    if (!RoomForEntry(info, true))
        return false;
    // The entry begins first: an encrypting encoder draws the salt the header carries.
    if (!encoder.BeginEntry(solid) ||
        !writer.BeginFile(info, item.size, encoder.Method(), encoder.UnpackVersion(), solid,
                          encoder.EntrySalt()))
        return WriteFailed();
    splitter.BeginEntry(item.size);

    uint32_t crc = 0xFFFFFFFFu;
    uint64_t size = 0;
    for (;;) {
        if (got == 0 || CreateStopRequested())
            break;
        crc = Crc32Update(crc, chunk, (size_t)got);
        size += (uint64_t)got;
        if (!encoder.Encode(chunk, (size_t)got, DataSink()))
            return WriteFailed();
        progress.Update(doneBytes + std::min(size, item.size), totalBytes, item.storedName);
        // A short read that reaches the scanned size is the end: no read just to see it.
        if (whole || (got < COPY_CHUNK && size >= item.size))
            break;
        chunk = buffer.data();
        got = input.Read(buffer.data(), COPY_CHUNK);
        if (got < 0)
            return ReadFailed(item);
    }
    input.Close();
    if (CreateStopRequested())
        return false;
    if (!encoder.FinishEntry(DataSink()))
        return WriteFailed();
    // The pieces in earlier volumes already carry the size seen when packing started.
    if (Splitting() && splitter.EntryWasSplit() && size != item.size) {
        progress.Clear();
        PackError("%s changed size while it was read", item.diskName.c_str());
        return false;
    }
    if (!writer.FitsLayout(size)) {
        progress.Clear();
        PackError("%s grew past 4 GiB while it was read", item.diskName.c_str());
        return false;
    }
    if (!writer.EndFile(size, ~crc))
        return WriteFailed();
    if (size != item.size) {
        progress.Clear();
        PackWarning("%s changed size while it was read; stored as read", item.diskName.c_str());
    }
    doneBytes += item.size;
    return true;
}

bool CreateRun::Finish() {
    if (!writer.WriteEnd() || !(Splitting() ? volumes.Close() : sink.Close()))
        return WriteFailed();
    progress.Clear();
    return true;
}

}  // namespace

int RunCreate(int argc, char** argv) {
    CreateOptions options;
    int result = ParseCreateOptions(argc, argv, options);
    if (result != CREATE_OK || options.helpShown)
        return result;
    PpmSettings ppm = DefaultPpmSettings(options.level);
    if (options.ppmOrder != 0)
        ppm.order = options.ppmOrder;
    if (options.ppmMegabytes != 0)
        ppm.megabytes = (uint32_t)options.ppmMegabytes;
    // The method encoder takes its buffers and clears its tables (megabytes) on a second thread
    // while the module is loaded and the inputs are scanned; it reports nothing.
    EncoderSetUp setUp = {options.method, options.level, ppm, nullptr};
    WorkerThread setUpThread;
    if (!setUpThread.Start(SetUpEncoder, &setUp))
        SetUpEncoder(&setUp);

    std::vector<uint8_t> module;
    std::string path;
    if (options.sfx) {
        std::string problem;
        if (!ResolveModule(options.sfxModule, path, problem)) {
            PackError("%s", problem.c_str());
            return CREATE_IO_FAILURE;
        }
        if (LoadModule(path.c_str(), module, problem) != MODULE_OK) {
            PackError("the module %s cannot be used: %s", path.c_str(), problem.c_str());
            return CREATE_IO_FAILURE;
        }
    }
    if (options.identity.Any()) {
        // Icon, picture, version and manifest go into the module before anything is appended.
        int code = ApplyModuleIdentity(options.identity, path, module);
        if (code != CREATE_OK)
            return code;
    }
    if (!options.translationsFile.empty()) {
        // The block travels as part of the module: it must sit between module and archive.
        std::vector<uint8_t> block;
        std::string problem;
        const char* name = options.translationsFile.c_str();
        if (!LoadTranslationBlock(name, block, problem)) {
            PackError("the translations %s cannot be used: %s", name, problem.c_str());
            return CREATE_IO_FAILURE;
        }
        if (!AttachTranslationBlock(module, block, problem)) {
            PackError("the translations %s cannot be placed: %s", name, problem.c_str());
            return CREATE_IO_FAILURE;
        }
        if (IsLinuxModule(module))
            PackWarning("the Linux module shows no translated texts; only the Windows module reads them");
    }
    std::vector<uint8_t> script;
    if (!options.scriptFile.empty() && !ReadWholeFile(options.scriptFile.c_str(), script)) {
        PackError("cannot read the script %s: %s", options.scriptFile.c_str(), strerror(errno != 0 ? errno : EIO));
        return CREATE_IO_FAILURE;
    }

    InputScanner scanner(options.baseDir, options.excludes, options.followLinks);
    for (const std::string& path : options.paths)
        if (!scanner.AddPath(path.c_str()))
            return CREATE_IO_FAILURE;

    setUpThread.Join();
    // The encryption wrapper does not pass samples on: the method encoder takes them directly.
    EntryEncoder* sampler = setUp.made.get();
    std::unique_ptr<EntryEncoder> encoder = EncoderWithCrypt(std::move(setUp.made), options);
    std::unique_ptr<HeaderCipher> headerCipher = HeaderCipherFor(options);
    if (!encoder) {
        PackError("method not available yet");
        return CREATE_USAGE;
    }

    std::string problem;
    std::string firstName = options.volumeSize != 0 ? FirstVolumeName(options.archive, options.partNaming)
                                                    : options.archive;
    if (!options.force && !OutputMayBeReplaced(firstName, problem)) {
        PackError("%s", problem.c_str());
        return CREATE_IO_FAILURE;
    }
    CatchCreateStopRequests();
    CreateRun run(options, *encoder, sampler);
    run.EncryptHeaders(headerCipher.get());
    errno = 0;
    if (!run.Open()) {
        PackError("cannot create %s: %s", firstName.c_str(), strerror(errno != 0 ? errno : EIO));
        return CREATE_IO_FAILURE;
    }
    DropTheArchiveItself(scanner, run.FirstFileName());
    run.SetTotalBytes(scanner.totalBytes);
    bool ok = run.WriteStart(module, options.scriptFile.empty() ? nullptr : &script);
    if (ok)
        run.ReadAhead(scanner.items);
    for (size_t i = 0; ok && i < scanner.items.size() && !CreateStopRequested(); i++)
        ok = run.AddItem(scanner.items[i], i);
    if (CreateStopRequested()) {
        run.Abandon();
        PackError("stopped; nothing was kept");
        return CREATE_STOPPED;
    }
    if (!ok || !run.Finish()) {
        run.Abandon();
        return CREATE_IO_FAILURE;
    }
    NoteFileBeingWritten(nullptr);
    if (IsLinuxModule(module)) {
        // A Linux installer is run directly, so it must be executable.
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(FsPathOf(run.FirstFileName(), std::u16string()),
                        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, ec);
        if (ec)
            PackWarning("cannot make %s executable", run.FirstFileName().c_str());
    }
    if (run.VolumeNames() != nullptr) {
        int stale = RemoveStaleVolumes(run.VolumeNames()->back(), options.partNaming);
        if (!options.quiet) {
            ReportVolumes(*run.VolumeNames());
            if (stale > 0)
                fprintf(stderr, "zep: removed %d later volume%s left from an earlier run\n", stale, stale == 1 ? "" : "s");
        }
    }
    int dropped = scanner.droppedItems + run.DroppedItems();
    if (dropped > 0) {
        PackWarning("%d item%s not archived (see above)", dropped, dropped == 1 ? "" : "s");
        return CREATE_WARNING;
    }
    return CREATE_OK;
}
