// The archive writer's output: a stdio file or a memory buffer, with one remembered place
// that can be overwritten later.
#include "pack/byte_sink.h"

#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <system_error>

#include "pack/create_stop.h"
#include "pack/input_scan.h"
#include "platform/secure_random.h"

namespace {

// "name.1a2b3c4d.tmp": beside the archive (so the final rename stays on its file system), and
// unpredictable, so that nobody can plant a link under the name beforehand.
bool MakeTemporaryName(const char* path, std::string& temporary) {
    unsigned char random[4];
    if (!SecureRandomBytes(random, sizeof random))
        return false;
    char suffix[24];
    snprintf(suffix, sizeof suffix, ".%02x%02x%02x%02x.tmp", random[0], random[1], random[2], random[3]);
    temporary = std::string(path) + suffix;
    return true;
}

// Bytes held before they go to the file: many entries' headers and data at a time.
const size_t FILE_SINK_HOLD = 1 << 20;

}  // namespace

FileSink::~FileSink() {
    // An archive never finished must not stay behind under any name.
    if (file != nullptr || !temporaryPath.empty())
        Discard();
}

bool FileSink::Create(const char* name) {
    if (file != nullptr || !MakeTemporaryName(name, temporaryPath))
        return false;
    file = fopen(temporaryPath.c_str(), "wb");
    if (file == nullptr) {
        temporaryPath.clear();
        return false;
    }
    NoteFileBeingWritten(temporaryPath.c_str());
    path = name;
    position = 0;
    held.clear();
    held.reserve(FILE_SINK_HOLD);
    heldFrom = 0;
    hasRemembered = false;
    failed = false;
    return true;
}

bool FileSink::CloseUnnamed() {
    if (file == nullptr)
        return !failed;
    if (!failed)
        Drain();
    if (fflush(file) != 0 || ferror(file) != 0)
        failed = true;
    if (fclose(file) != 0)
        failed = true;
    file = nullptr;
    return !failed;
}

bool FileSink::Commit() {
    if (file != nullptr || failed || temporaryPath.empty())
        return false;
    // std::filesystem::rename replaces an existing file on every system (MoveFileEx on Windows).
    std::error_code ec;
    std::filesystem::rename(FsPathOf(temporaryPath, std::u16string()), FsPathOf(path, std::u16string()), ec);
    if (ec)
        return false;
    temporaryPath.clear();
    return true;
}

bool FileSink::Close() {
    return CloseUnnamed() && Commit();
}

void FileSink::Discard() {
    if (file != nullptr) {
        fclose(file);
        file = nullptr;
    }
    if (!temporaryPath.empty())
        remove(temporaryPath.c_str());
    temporaryPath.clear();
}

bool FileSink::WriteThrough(const uint8_t* data, size_t size) {
    if (size != 0 && fwrite(data, 1, size, file) != size) {
        failed = true;
        return false;
    }
    return true;
}

bool FileSink::Drain() {
    const uint8_t* data = held.data();
    size_t size = held.size();
    if (hasRemembered && !rememberedInFile && rememberedOffset >= heldFrom &&
        rememberedOffset < heldFrom + size) {
        size_t before = (size_t)(rememberedOffset - heldFrom);
        if (!WriteThrough(data, before) || fgetpos(file, &remembered) != 0) {
            failed = true;
            return false;
        }
        rememberedInFile = true;
        data += before;
        size -= before;
    }
    bool ok = WriteThrough(data, size);
    held.clear();
    heldFrom = position;
    return ok;
}

bool FileSink::Write(const void* data, size_t size) {
    if (file == nullptr || failed)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (held.size() + size > FILE_SINK_HOLD && !Drain())
        return false;
    if (size >= FILE_SINK_HOLD) {
        // The remembered place, if among these bytes, is at their start (Remember was
        // called with nothing held after it).
        if (hasRemembered && !rememberedInFile && rememberedOffset == position) {
            if (fgetpos(file, &remembered) != 0) {
                failed = true;
                return false;
            }
            rememberedInFile = true;
        }
        if (!WriteThrough(bytes, size))
            return false;
        position += size;
        heldFrom = position;
        return true;
    }
    held.insert(held.end(), bytes, bytes + size);
    position += size;
    return true;
}

bool FileSink::Remember() {
    if (file == nullptr || failed)
        return false;
    rememberedOffset = position;
    hasRemembered = true;
    rememberedInFile = false;
    return true;
}

bool FileSink::OverwriteRemembered(const void* data, size_t size) {
    if (file == nullptr || failed || !hasRemembered || rememberedOffset + size > position)
        return false;
    if (!rememberedInFile) {
        // Still held: patched in memory. (A place taken into the file is never held again.)
        if (rememberedOffset < heldFrom || rememberedOffset + size > heldFrom + held.size())
            return false;
        memcpy(held.data() + (rememberedOffset - heldFrom), data, size);
        return true;
    }
    // Going back and forth needs the stream flushed; seeking to the end by offset 0 is safe
    // whatever the size of the file.
    if (!Drain() || fflush(file) != 0 || fsetpos(file, &remembered) != 0 ||
        fwrite(data, 1, size, file) != size || fflush(file) != 0 || fseek(file, 0, SEEK_END) != 0) {
        failed = true;
        return false;
    }
    return true;
}

bool MemorySink::Write(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return true;
}

bool MemorySink::Remember() {
    remembered = bytes.size();
    hasRemembered = true;
    return true;
}

bool MemorySink::OverwriteRemembered(const void* data, size_t size) {
    if (!hasRemembered || remembered + size > bytes.size())
        return false;
    memcpy(bytes.data() + remembered, data, size);
    return true;
}
