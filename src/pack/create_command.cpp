// zep create: gathers the inputs, then writes module, archive start, comment, entries and
// end block in one pass. Everything that can fail before writing (options, module, script,
// inputs) is settled first, so a failure rarely costs a half-written archive, and any that
// does is deleted.
#include "pack/create_command.h"

#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include "pack/archive_writer.h"
#include "pack/create_options.h"
#include "pack/input_scan.h"
#include "pack/pack_report.h"
#include "pack/progress_line.h"
#include "pack/sfx_module.h"
#include "platform/crc32.h"
#include "platform/disk_file.h"
#include "platform/paths.h"
#include "platform/terminal.h"

namespace {

// File data moves through one buffer of this size, whatever the size of the file.
const int32_t COPY_CHUNK = 1 << 20;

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
    std::vector<InputItem> kept;
    for (InputItem& item : scanner.items) {
        if (isArchive(item))
            scanner.totalBytes -= item.size;
        else
            kept.push_back(std::move(item));
    }
    scanner.items.swap(kept);
}

class CreateRun {
public:
    CreateRun(const CreateOptions& options, EntryEncoder& encoder)
        : options(options), encoder(encoder), progress(!options.quiet && IsTerminal(STREAM_ERROR)),
          writer(sink) {}

    bool Open() { return sink.Create(options.archive.c_str()); }
    void SetTotalBytes(uint64_t total) { totalBytes = total; }
    bool WriteStart(const std::vector<uint8_t>& module, const std::vector<uint8_t>* script);
    bool AddItem(const InputItem& item);
    bool Finish();
    void Abandon() {
        progress.Clear();
        sink.Discard();
    }

private:
    bool PackFile(const InputItem& item, const PackEntryInfo& info);
    bool WriteFailed() {
        progress.Clear();
        PackError("cannot write %s", options.archive.c_str());
        return false;
    }

    const CreateOptions& options;
    EntryEncoder& encoder;
    uint64_t totalBytes = 0;
    uint64_t doneBytes = 0;
    bool firstFile = true;
    ProgressLine progress;
    FileSink sink;
    ArchiveWriter writer;
    std::vector<uint8_t> buffer;
};

bool CreateRun::WriteStart(const std::vector<uint8_t>& module, const std::vector<uint8_t>* script) {
    uint16_t mainFlags = options.solid && encoder.SupportsSolid() ? MAIN_SOLID : 0;
    if (!sink.Write(module.data(), module.size()) || !writer.WriteStart(mainFlags))
        return WriteFailed();
    if (script != nullptr && !writer.WriteComment(script->data(), script->size()))
        return WriteFailed();
    return true;
}

bool CreateRun::AddItem(const InputItem& item) {
    PackEntryInfo info;
    info.name = item.storedName;
    info.attributes = item.attributes;
    info.modified = item.modified;
    if (item.isDirectory)
        return writer.AddDirectory(info) || WriteFailed();
    return PackFile(item, info);
}

bool CreateRun::PackFile(const InputItem& item, const PackEntryInfo& info) {
    DiskFile input;
    input.reportErrors = false;
    const wchar16* wide = item.diskWideName.empty() ? nullptr : item.diskWideName.c_str();
    if (!input.OpenExisting(item.diskName.c_str(), wide)) {
        progress.Clear();
        PackError("cannot open %s", item.diskName.c_str());
        return false;
    }
    bool solid = options.solid && encoder.SupportsSolid() && !firstFile;
    firstFile = false;
    if (!writer.BeginFile(info, item.size, encoder.Method(), encoder.UnpackVersion(), solid) ||
        !encoder.BeginEntry(solid))
        return WriteFailed();

    buffer.resize(COPY_CHUNK);
    uint32_t crc = 0xFFFFFFFFu;
    uint64_t size = 0;
    for (;;) {
        int32_t got = input.Read(buffer.data(), COPY_CHUNK);
        if (got < 0) {
            progress.Clear();
            PackError("cannot read %s", item.diskName.c_str());
            return false;
        }
        if (got == 0)
            break;
        crc = Crc32Update(crc, buffer.data(), (size_t)got);
        size += (uint64_t)got;
        if (!encoder.Encode(buffer.data(), (size_t)got, writer))
            return WriteFailed();
        progress.Update(doneBytes + std::min(size, item.size), totalBytes, item.storedName);
    }
    input.Close();
    if (!encoder.FinishEntry(writer))
        return WriteFailed();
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
    if (!writer.WriteEnd() || !sink.Close())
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
    std::unique_ptr<EntryEncoder> encoder = CreateEncoder(options.method, options.level);
    if (!encoder) {
        PackError("method not available yet");
        return CREATE_USAGE;
    }

    std::vector<uint8_t> module;
    if (options.sfx) {
        std::string path = options.sfxModule;
        if (path.empty() && !DefaultModulePath(path)) {
            PackError("cannot find the default module; name one with --sfx=MODULE");
            return CREATE_IO_FAILURE;
        }
        std::string problem;
        if (LoadModule(path.c_str(), module, problem) != MODULE_OK) {
            PackError("the module %s cannot be used: %s", path.c_str(), problem.c_str());
            return CREATE_IO_FAILURE;
        }
    }
    std::vector<uint8_t> script;
    if (!options.scriptFile.empty() && !ReadWholeFile(options.scriptFile.c_str(), script)) {
        PackError("cannot read the script %s", options.scriptFile.c_str());
        return CREATE_IO_FAILURE;
    }

    InputScanner scanner(options.baseDir, options.excludes);
    for (const std::string& path : options.paths)
        if (!scanner.AddPath(path.c_str()))
            return CREATE_IO_FAILURE;

    CreateRun run(options, *encoder);
    if (!run.Open()) {
        PackError("cannot create %s", options.archive.c_str());
        return CREATE_IO_FAILURE;
    }
    DropTheArchiveItself(scanner, options.archive);
    run.SetTotalBytes(scanner.totalBytes);
    bool ok = run.WriteStart(module, options.scriptFile.empty() ? nullptr : &script);
    for (size_t i = 0; ok && i < scanner.items.size(); i++)
        ok = run.AddItem(scanner.items[i]);
    if (!ok || !run.Finish()) {
        run.Abandon();
        return CREATE_IO_FAILURE;
    }
    if (IsLinuxModule(module)) {
        // A Linux installer is run directly, so it must be executable.
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(FsPathOf(options.archive, std::u16string()),
                        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, ec);
        if (ec)
            PackWarning("cannot make %s executable", options.archive.c_str());
    }
    return CREATE_OK;
}
