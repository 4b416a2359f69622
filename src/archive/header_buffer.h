// The bytes of one block header as they are taken from the archive (decrypted when the
// headers are encrypted), and the field getters that parse them. A field that does not lie
// wholly within the bytes taken reads as zero, so a short header can never be over-read.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "crypt/aes.h"
#include "platform/containers.h"

class BufferedInput;

class HeaderBuffer {
public:
    // decryptor: null for plain headers; else whole 16-byte units are read and decrypted.
    HeaderBuffer(BufferedInput& archive, BlockDecryptor* decryptor);

    // Takes n more header bytes; returns how many were added to filled.
    int32_t Take(int32_t n);

    uint8_t Get8();
    uint16_t Get16();
    uint32_t Get32();
    // Copies n bytes to out (zeros when they do not all lie within the bytes taken).
    void GetBytes(uint8_t* out, size_t n);
    // Like GetBytes into a growable array (count set to n).
    void GetBytes(GrowArray<uint8_t>& out, size_t n);

    // Low 16 bits of the standard CRC-32 from offset 2 up to end (0 when end < 3).
    uint16_t HeaderCrc(int32_t end) const;

    const uint8_t* Data() const { return bytes.items; }
    int32_t Length() const { return bytes.count; }  // bytes held, padding included

    int32_t filled = 0;   // header bytes taken
    int32_t readPos = 0;  // next field to parse

private:
    bool Fits(size_t n) const { return (size_t)readPos + n <= (size_t)filled; }

    BufferedInput& archive;
    BlockDecryptor* decryptor;
    GrowArray<uint8_t> bytes;
};
