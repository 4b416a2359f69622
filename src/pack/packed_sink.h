// Where an encoder puts its packed bytes: the archive writer for the entry being written, a
// counter for trial packs, a buffer in the tests.
#pragma once
#include <stddef.h>
#include <stdint.h>

class PackedSink {
public:
    virtual ~PackedSink() {}
    virtual bool WritePacked(const uint8_t* data, size_t size) = 0;
};
