// DiskFile: the one object through which files are opened, created, read, written, positioned
// and closed, with the process-wide registry that lets a fatal error close (and delete
// unfinished outputs) everything still open.
#pragma once
#include "platform/file_time.h"
#include "platform/platform_types.h"

// A read that fails on a device or pipe is retried once with this many bytes.
const int32_t READ_DEVICE_CHUNK = 20000;
// The value of DiskFile::handle when nothing is open (INVALID_HANDLE_VALUE on Win32, -1 as a
// descriptor on POSIX).
const intptr_t INVALID_FILE_HANDLE = -1;

// Files that are not the system's (archives held in memory by the fuzz targets): once a source
// is installed, OpenExisting for reading asks it first, and a file it opened reads, seeks and
// closes through it. Handles are the source's own; writing to such a file fails.
class FileSource {
public:
    virtual ~FileSource() {}
    // False when the source does not hold the name (the system is asked then).
    virtual bool Open(const char* name, intptr_t* handle) = 0;
    virtual bool Close(intptr_t handle) = 0;
    virtual int32_t Read(intptr_t handle, void* buffer, int32_t size) = 0;  // -1 on failure
    virtual bool Seek(intptr_t handle, int origin, int64_t offset) = 0;
    virtual bool Position(intptr_t handle, int64_t* position) = 0;
};
// Null (the default) leaves every file to the system.
void InstallFileSource(FileSource* source);
bool FileSourceInstalled();

class DiskFile {
public:
    DiskFile();
    // Closes an open file; one made by CreateOutput and never closed is deleted.
    virtual ~DiskFile();

    // Names: a narrow name and an optional wide (UTF-16) name; null or empty means none.
    // The wide name wins where the system can use it. Never reports.
    bool OpenExisting(const char* name, const wchar16* wideName = nullptr, bool update = false,
                      bool shareWrite = false);
    // OpenExisting for reading; a failure goes to FaultCannotOpen (the caller goes on).
    bool OpenExistingOrReport(const char* name, const wchar16* wideName = nullptr);
    // Creates the file, truncating an existing one. Never reports.
    bool CreateOutput(const char* name, const wchar16* wideName = nullptr);
    // CreateOutput; a failure goes to FaultCannotCreate (the run's handler raises exit code 9).
    bool CreateOutputOrReport(const char* name, const wchar16* wideName = nullptr);
    // Takes over a file just made by CreateFileBelow: it is an unfinished output like one of
    // CreateOutput, and deleting it never passes through a link either.
    void AdoptOutputBelow(intptr_t created, const char* name, const wchar16* wideName);

    // True when nothing was open. A failed close is a fault when reportErrors is set.
    bool Close();
    // Closes if open, then deletes the file by name; the deletion's success.
    bool CloseAndDelete();

    // One platform read; bytes read, or -1.
    int32_t ReadSome(void* buffer, int32_t size);
    // Bytes read (0 at the end of the file); a failure is a fault when reportErrors is set,
    // else gives -1.
    int32_t Read(void* buffer, int32_t size);
    // One byte; 0 when nothing could be read.
    uint8_t ReadByte();
    // Writes all bytes. With reportErrors a failure asks FaultRetryWrite (no retry: a fault);
    // without it the failure is ignored.
    void Write(const void* buffer, size_t size);

    // origin is FILE_BEGIN, FILE_CURRENT or FILE_END. Both return true when nothing is open.
    bool TrySeek(int origin, int64_t offset);
    bool Seek(int origin, int64_t offset);  // reports a failure when reportErrors
    int64_t Position();                     // -1 on failure (without reportErrors)
    int64_t Length();                       // position unchanged afterwards
    // Makes the file exactly length bytes long and rewinds to position 0.
    void ReserveLength(int64_t length);
    bool CutAtPosition();
    // Each time may be null or reset (year 0) and is then left alone.
    bool ApplyTimes(const FileDateTime* modification, const FileDateTime* creation,
                    const FileDateTime* access);
    // By the stored names; works also after Close.
    bool ApplyAttributes(uint32_t attributes);
    bool IsCharacterOrPipe();
    bool IsOpen() const { return handle != INVALID_FILE_HANDLE; }

    intptr_t handle;        // HANDLE on Win32, file descriptor on POSIX
    bool deleteOnDestroy;   // set by CreateOutput, cleared by OpenExisting
    bool reportErrors;      // initially true
    char name[PATH_BUFFER_SIZE];
    wchar16 wideName[PATH_BUFFER_SIZE];  // empty when no wide name was given
    uint32_t closeCount;    // incremented by every Close call
    bool madeBelow;         // made by CreateFileBelow: deleted the same way
    FileSource* source;     // null: handle is the system's

private:
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;
    void StoreNames(const char* narrow, const wchar16* wide);
    void Register();
    void Unregister();
};

// Keeps a file's position and restores it when it goes out of scope, unless the file was
// closed (and perhaps reopened) in between.
class SavedPosition {
public:
    explicit SavedPosition(DiskFile& file);
    ~SavedPosition();

private:
    SavedPosition(const SavedPosition&) = delete;
    SavedPosition& operator=(const SavedPosition&) = delete;
    DiskFile& file;
    int64_t position;
    uint32_t closeCount;
};

// The process-wide table of open files. A file opened while all slots are taken works but
// is not registered.
const int OPEN_FILE_SLOTS = 256;
struct OpenFileRegistry {
    DiskFile* slots[OPEN_FILE_SLOTS];
    int closingAllDepth;  // non-zero while CloseAllRegistered runs
};
extern OpenFileRegistry gOpenFileRegistry;

// Closes every registered file without reporting, deleting those made by CreateOutput and
// not closed normally. True when every one closed (or was deleted).
bool CloseAllRegistered();
