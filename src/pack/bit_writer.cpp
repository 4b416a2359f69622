// Handing the bit writer's whole bytes to the packed-data sink.
#include "pack/bit_writer.h"

#include "platform/containers.h"

BitWriter::~BitWriter() { HeapRelease(bytes); }

bool BitWriter::Init() {
    if (bytes == nullptr)
        bytes = static_cast<uint8_t*>(HeapAllocate(CAPACITY));
    Reset();
    return bytes != nullptr;
}

bool BitWriter::Drain(PackedSink* out) {
    if (used == 0)
        return true;
    bool ok = out->WritePacked(bytes, used);
    used = 0;
    return ok;
}
