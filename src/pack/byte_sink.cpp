// The archive writer's output: a stdio file or a memory buffer, with one remembered place
// that can be overwritten later.
#include "pack/byte_sink.h"

#include <string.h>

FileSink::~FileSink() {
    if (file != nullptr)
        fclose(file);
}

bool FileSink::Create(const char* name) {
    if (file != nullptr)
        return false;
    file = fopen(name, "wb");
    if (file == nullptr)
        return false;
    path = name;
    position = 0;
    hasRemembered = false;
    failed = false;
    return true;
}

bool FileSink::Close() {
    if (file == nullptr)
        return !failed;
    if (fflush(file) != 0 || ferror(file) != 0)
        failed = true;
    if (fclose(file) != 0)
        failed = true;
    file = nullptr;
    return !failed;
}

void FileSink::Discard() {
    if (file != nullptr) {
        fclose(file);
        file = nullptr;
    }
    if (!path.empty())
        remove(path.c_str());
}

bool FileSink::Write(const void* data, size_t size) {
    if (file == nullptr || failed)
        return false;
    if (size != 0 && fwrite(data, 1, size, file) != size) {
        failed = true;
        return false;
    }
    position += size;
    return true;
}

bool FileSink::Remember() {
    if (file == nullptr || failed || fgetpos(file, &remembered) != 0)
        return false;
    rememberedOffset = position;
    hasRemembered = true;
    return true;
}

bool FileSink::OverwriteRemembered(const void* data, size_t size) {
    if (file == nullptr || failed || !hasRemembered || rememberedOffset + size > position)
        return false;
    // Going back and forth needs the stream flushed; seeking to the end by offset 0 is safe
    // whatever the size of the file.
    if (fflush(file) != 0 || fsetpos(file, &remembered) != 0 || fwrite(data, 1, size, file) != size ||
        fflush(file) != 0 || fseek(file, 0, SEEK_END) != 0) {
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
