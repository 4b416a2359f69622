// DiskFile's policy, independent of the system: which failures are reported and which are
// returned, write retries, negative seeks, the open-file registry and closing everything
// on a fatal error. The raw handle calls come from the back end.
#include "platform/disk_file.h"

#include "platform/below_destination.h"
#include "platform/charset.h"
#include "platform/fault.h"
#include "platform/paths.h"
#include "platform/platform_internal.h"

// Static storage starts zeroed, so every slot is null and closingAllDepth is 0 before any DiskFile
// registers.
OpenFileRegistry gOpenFileRegistry;

namespace {

// Asked only by OpenExisting when reading; every other call on a file it opened is routed through
// the file's own source member.
FileSource* gFileSource = nullptr;

}  // namespace

void InstallFileSource(FileSource* source) {
    gFileSource = source;
}

bool FileSourceInstalled() {
    return gFileSource != nullptr;
}

DiskFile::DiskFile()
    : handle(INVALID_FILE_HANDLE), deleteOnDestroy(false), reportErrors(true), closeCount(0),
      madeBelow(false), source(nullptr) {
    name[0] = 0;
    wideName[0] = 0;
}

// Unregister runs even after a successful close (which already unregistered) because it is
// harmless when the slot is gone, and needed when CloseAllRegistered left a failed file
// registered.
DiskFile::~DiskFile() {
    if (IsOpen()) {
        if (deleteOnDestroy)
            CloseAndDelete();
        else
            Close();
    }
    // A file that failed to close during CloseAllRegistered stays registered; the slot must
    // not outlive the object.
    Unregister();
}

// The wide name is stored first so that a missing narrow name can be derived from it; with narrow
// null and wide set, name becomes WideToAnsi of wideName.
void DiskFile::StoreNames(const char* narrow, const wchar16* wide) {
    if (wide != nullptr && wide[0] != 0)
        WideCopyBounded(wideName, wide, PATH_BUFFER_SIZE);
    else
        wideName[0] = 0;
    if (narrow != nullptr && narrow[0] != 0)
        CopyBounded(name, narrow, PATH_BUFFER_SIZE);
    else if (wideName[0] != 0)
        WideToAnsi(wideName, name, PATH_BUFFER_SIZE);
    else
        name[0] = 0;
}

// A second Register of the same file is a no-op; when all OPEN_FILE_SLOTS are taken the file stays
// unregistered and CloseAllRegistered will not see it.
void DiskFile::Register() {
    DiskFile** slots = gOpenFileRegistry.slots;
    for (int i = 0; i < OPEN_FILE_SLOTS; i++)
        if (slots[i] == this)
            return;
    for (int i = 0; i < OPEN_FILE_SLOTS; i++)
        if (slots[i] == nullptr) {
            slots[i] = this;
            return;
        }
}

// Clears every slot holding this object, not just the first.
void DiskFile::Unregister() {
    DiskFile** slots = gOpenFileRegistry.slots;
    for (int i = 0; i < OPEN_FILE_SLOTS; i++)
        if (slots[i] == this)
            slots[i] = nullptr;
}

bool DiskFile::OpenExisting(const char* narrow, const wchar16* wide, bool update, bool shareWrite) {
    intptr_t opened = INVALID_FILE_HANDLE;
    FileSource* from = nullptr;
    // A name the source holds is never opened by the system; updates and wide-only names always go
    // to the system.
    if (gFileSource != nullptr && !update && narrow != nullptr && gFileSource->Open(narrow, &opened))
        from = gFileSource;
    bool ok = from != nullptr || SysOpenExisting(narrow, wide, update, shareWrite, &opened);
    deleteOnDestroy = false;
    madeBelow = false;
    // On failure the flags are already cleared but handle, source and names keep their previous
    // values.
    if (!ok)
        return false;
    handle = opened;
    source = from;
    StoreNames(narrow, wide);
    Register();
    return true;
}

bool DiskFile::OpenExistingOrReport(const char* narrow, const wchar16* wide) {
    if (OpenExisting(narrow, wide))
        return true;
    char shown[PATH_BUFFER_SIZE];
    if (narrow != nullptr && narrow[0] != 0)
        CopyBounded(shown, narrow, sizeof(shown));
    else
        WideToAnsi(EmptyIfNull(wide), shown, sizeof(shown));
    FaultCannotOpen(shown);
    return false;
}

bool DiskFile::CreateOutput(const char* narrow, const wchar16* wide) {
    intptr_t created = INVALID_FILE_HANDLE;
    bool ok = SysCreateOutput(narrow, wide, &created);
    handle = ok ? created : INVALID_FILE_HANDLE;
    source = nullptr;
    deleteOnDestroy = true;
    madeBelow = false;
    StoreNames(narrow, wide);
    if (ok)
        Register();
    return ok;
}

bool DiskFile::CreateOutputOrReport(const char* narrow, const wchar16* wide) {
    if (CreateOutput(narrow, wide))
        return true;
    FaultCannotCreate(name);
    return false;
}

void DiskFile::AdoptOutputBelow(intptr_t created, const char* narrow, const wchar16* wide) {
    // A previously open file is closed, not deleted, before the new handle replaces it.
    if (IsOpen())
        Close();
    handle = created;
    deleteOnDestroy = true;
    madeBelow = true;
    source = nullptr;
    StoreNames(narrow, wide);
    Register();
}

bool DiskFile::Close() {
    bool ok = true;
    if (IsOpen()) {
        ok = source != nullptr ? source->Close(handle) : SysClose(handle);
        handle = INVALID_FILE_HANDLE;
        source = nullptr;
        // While CloseAllRegistered runs, a file whose close failed keeps its slot so that loop can
        // count it as not closed; the handle is invalid either way, so a later Close does not
        // retry.
        if (ok || gOpenFileRegistry.closingAllDepth == 0)
            Unregister();
        if (!ok && reportErrors) {
            closeCount++;
            FaultCloseFailed(name);
        }
    }
    // Counts every call, even with nothing open, so a SavedPosition taken before any Close never
    // restores afterwards.
    closeCount++;
    return ok;
}

bool DiskFile::CloseAndDelete() {
    if (IsOpen())
        Close();
    if (madeBelow) {
        char link[PATH_BUFFER_SIZE];
        // Only BELOW_DONE counts as success; link is filled by DeleteBelow and not used here.
        return DeleteBelow(name, wideName[0] != 0 ? wideName : nullptr, link) == BELOW_DONE;
    }
    return DeleteByName(name, wideName);
}

int32_t DiskFile::ReadSome(void* buffer, int32_t size) {
    if (!IsOpen() || size < 0)
        return -1;
    int32_t got = source != nullptr ? source->Read(handle, buffer, size) : SysRead(handle, buffer, size);
    if (got >= 0)
        return got;
    // At most one retry: the retried size equals READ_DEVICE_CHUNK, so the condition cannot hold
    // again.
    if (size > READ_DEVICE_CHUNK && IsCharacterOrPipe())
        return ReadSome(buffer, READ_DEVICE_CHUNK);
    return -1;
}

int32_t DiskFile::Read(void* buffer, int32_t size) {
    int32_t got = ReadSome(buffer, size);
    if (got == -1 && reportErrors)
        FaultReadFailed(name);
    return got;
}

uint8_t DiskFile::ReadByte() {
    uint8_t value = 0;
    // End of file and an unreported failure both yield 0.
    Read(&value, 1);
    return value;
}

void DiskFile::Write(const void* buffer, size_t size) {
    if (size == 0)
        return;
    for (;;) {
        size_t written = 0;
        // A file from a FileSource always takes the failure path.
        if (IsOpen() && source == nullptr && SysWrite(handle, buffer, size, &written))
            return;
        if (!reportErrors)
            return;
        // FaultWriteFailed does not return, so the loop repeats only when the handler asked for a
        // retry.
        if (!FaultRetryWrite(name))
            FaultWriteFailed(name);
        // Rewrite the whole buffer from where it started.
        if (written > 0 && written < size)
            Seek(FILE_BEGIN, Position() - (int64_t)written);
    }
}

bool DiskFile::TrySeek(int origin, int64_t offset) {
    if (!IsOpen())
        return true;
    // Negative relative offsets become absolute: position 500 with FILE_CURRENT and -200 seeks to
    // 300 from FILE_BEGIN.
    if (offset < 0 && (origin == FILE_CURRENT || origin == FILE_END)) {
        int64_t base = origin == FILE_CURRENT ? Position() : Length();
        if (base < 0)
            return false;
        offset += base;
        origin = FILE_BEGIN;
    }
    return source != nullptr ? source->Seek(handle, origin, offset) : SysSeek(handle, origin, offset);
}

bool DiskFile::Seek(int origin, int64_t offset) {
    bool ok = TrySeek(origin, offset);
    if (!ok && reportErrors)
        FaultSeekFailed(name);
    return ok;
}

int64_t DiskFile::Position() {
    if (!IsOpen())
        return -1;
    int64_t position = -1;
    bool ok = source != nullptr ? source->Position(handle, &position) : SysPosition(handle, &position);
    if (!ok) {
        if (reportErrors)
            FaultSeekFailed(name);
        return -1;
    }
    return position;
}

int64_t DiskFile::Length() {
    // The destructor seeks back to the saved position; a failed seek to the end is reported here
    // when reportErrors is set.
    SavedPosition keep(*this);
    Seek(FILE_END, 0);
    return Position();
}

void DiskFile::ReserveLength(int64_t length) {
    // TrySeek, so a failed seek is not a fault; the file is cut and rewound only when the seek
    // succeeded.
    if (TrySeek(FILE_BEGIN, length)) {
        CutAtPosition();
        Seek(FILE_BEGIN, 0);
    }
}

bool DiskFile::CutAtPosition() {
    return IsOpen() && source == nullptr && SysCutAtPosition(handle);
}

bool DiskFile::ApplyTimes(const FileDateTime* modification, const FileDateTime* creation,
                          const FileDateTime* access) {
    SystemFileTime times[3];
    // Ordered creation, access, modification to match SysSetTimes; a time that fails to convert
    // stays null and is left alone.
    const FileDateTime* given[3] = {creation, access, modification};
    const SystemFileTime* used[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; i++)
        if (given[i] != nullptr && given[i]->year != 0 && ToSystemFileTime(*given[i], &times[i]))
            used[i] = &times[i];
    return IsOpen() && source == nullptr && SysSetTimes(handle, used[0], used[1], used[2]);
}

bool DiskFile::ApplyAttributes(uint32_t attributes) {
    return WriteAttributes(name, wideName, attributes);
}

bool DiskFile::IsCharacterOrPipe() {
    return IsOpen() && source == nullptr && SysIsCharacterOrPipe(handle);
}

SavedPosition::SavedPosition(DiskFile& file)
    : file(file), position(file.Position()), closeCount(file.closeCount) {}

SavedPosition::~SavedPosition() {
    if (file.closeCount == closeCount && position >= 0)
        file.Seek(FILE_BEGIN, position);
}

bool CloseAllRegistered() {
    // With the depth raised, Close keeps failed files registered; clearing reportErrors means no
    // fault, and no nested EndProcess, can start from inside this loop.
    gOpenFileRegistry.closingAllDepth++;
    bool allClosed = true;
    for (int i = 0; i < OPEN_FILE_SLOTS; i++) {
        DiskFile* file = gOpenFileRegistry.slots[i];
        if (file == nullptr)
            continue;
        file->reportErrors = false;
        // A failed deletion also leaves the slot taken and makes the result false.
        bool ok = file->deleteOnDestroy ? file->CloseAndDelete() : file->Close();
        if (ok)
            gOpenFileRegistry.slots[i] = nullptr;
        else
            allClosed = false;
    }
    gOpenFileRegistry.closingAllDepth--;
    return allClosed;
}
