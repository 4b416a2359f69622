// The archive reader: opens a file, finds the marker behind any prefix, checks the main
// header and then decodes one block header after another on request. It reads headers only;
// the data after a file or sub-block header is pulled by a PackedStream.
#pragma once
#include <stdint.h>
#include "archive/buffered_input.h"
#include "archive/extract_options.h"
#include "archive/format.h"
#include "archive/packed_stream.h"
#include "crypt/aes.h"
#include "platform/containers.h"
#include "platform/disk_file.h"
#include "platform/file_time.h"
#include "platform/platform_types.h"

struct BlockHeader {
    uint16_t headCrc = 0;
    uint8_t type = 0;
    uint16_t flags = 0;
    uint16_t headSize = 0;
};

struct MainBlockHeader {
    uint16_t headCrc = 0;
    uint8_t type = MAIN_BLOCK;
    uint16_t flags = 0;
    uint16_t headSize = MAIN_HEADER_SIZE;
    uint16_t reserved1 = 0;
    uint32_t reserved2 = 0;
    uint8_t encryptionVersion = 0;  // 0 until a main header carries one
};

// A FILE_BLOCK or SUB_BLOCK header in decoded form.
struct EntryHeader {
    uint16_t headCrc = 0;
    uint8_t type = 0;
    uint16_t flags = 0;
    uint16_t headSize = 0;
    uint32_t packSizeLow = 0;
    uint32_t packSizeHigh = 0;
    uint32_t unpSizeLow = 0;
    uint32_t unpSizeHigh = 0;
    int64_t packSize = 0;
    int64_t unpSize = 0;
    uint8_t hostSystem = 0;
    uint32_t dataCrc = 0;
    uint32_t dosTime = 0;
    uint8_t unpackVersion = 0;
    uint8_t method = 0;
    uint16_t nameSize = 0;
    uint32_t attributes = 0;  // sub-flags for a sub-block
    char name[NAME_CAPACITY] = {};          // narrow, in the OEM code page
    wchar16 wideName[NAME_CAPACITY] = {};   // empty unless the entry has a Unicode name
    GrowArray<uint8_t> subData;             // sub-blocks only: e.g. a stream's name
    uint8_t salt[ENTRY_SALT_SIZE] = {};
    FileDateTime modified = {};
    FileDateTime created = {};
    FileDateTime accessed = {};
    FileDateTime archived = {};

    bool HasFlag(uint16_t flag) const { return (flags & flag) == flag; }
};

struct EndHeader {
    uint16_t headCrc = 0;
    uint8_t type = 0;
    uint16_t flags = 0;
    uint16_t headSize = 0;
    uint32_t dataCrc = 0;
    uint16_t volumeNumber = 0;
};

// The file is private: every read and seek goes through the reader's buffer, so nothing can
// move the file under it.
class ArchiveReader : private DiskFile {
public:
    // Without options the reader uses a default set of its own (empty password).
    explicit ArchiveReader(ExtractOptions* options = nullptr);
    ~ArchiveReader() override;
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // DiskFile's calls of the same names, through the buffer.
    bool OpenExisting(const char* name, const wchar16* wideName = nullptr);
    bool OpenExistingOrReport(const char* name, const wchar16* wideName = nullptr);
    int32_t Read(void* buffer, int32_t size) { return input.Read(buffer, size); }
    bool Seek(int origin, int64_t offset) { return input.Seek(origin, offset); }
    int64_t Position() { return input.Position(); }
    using DiskFile::Close;
    using DiskFile::IsOpen;
    using DiskFile::Length;  // leaves the file where it stood, so the buffer stays valid
    using DiskFile::closeCount;
    using DiskFile::name;
    using DiskFile::reportErrors;
    using DiskFile::wideName;

    // Opens (message 109 on failure) and checks the archive (message 120 when it is not one).
    bool OpenArchive(const char* name, const wchar16* wideName);
    // Finds the marker, reads the main header and scans for a comment. On success the file
    // stands at the first block after the main header. May return true with the file closed
    // when an encrypted header failed during the comment scan: check IsOpen before going on.
    bool CheckArchive(bool acceptBrokenMain);
    // Reads the header at the current position: the header bytes taken, or 0 at the end of
    // the data or on failure.
    int32_t ReadBlockHeader();
    void SkipToNextBlock();
    // Read headers until one of the type (or the end block); the ReadBlockHeader result or 0.
    int32_t FindBlockOfType(uint8_t type);
    // Read headers until a sub-block of that name (case-sensitive); the result or 0.
    int32_t FindNamedSubBlock(const char* name);
    bool IsDirectory() const { return (file.flags & ENTRY_DIRECTORY) == ENTRY_DIRECTORY; }

    ExtractOptions* options;
    BlockDecryptor headerDecryptor;
    uint8_t headerSalt[HEADER_SALT_SIZE] = {};
    BlockHeader current;
    uint32_t currentBlockType = 0;
    MainBlockHeader main;
    EntryHeader file;
    EntryHeader sub;
    EndHeader end;
    int64_t blockPos = 0;
    int64_t nextBlockPos = 0;
    uint32_t archiveStart = 0;
    uint16_t computedHeadCrc = 0;
    bool isSolid = false;
    bool hasComment = false;
    bool headersEncrypted = false;
    bool brokenHeader = false;

    // Keeps the reader's position for a scope (see KeptInputPosition).
    class KeptPosition : public KeptInputPosition {
    public:
        explicit KeptPosition(ArchiveReader& reader) : KeptInputPosition(reader.input, reader) {}
    };

private:
    // An encrypted end block may fail its check when its last stored bytes are zero.
    bool IsZeroTailedEndBlock();

    ExtractOptions ownOptions;
    BufferedInput input;
};
