// Taking and parsing the bytes of one block header, with the 16-byte rounding and in-place
// decryption that encrypted headers need.
#include "archive/header_buffer.h"

#include <string.h>
#include "archive/buffered_input.h"
#include "archive/format.h"
#include "platform/crc32.h"

HeaderBuffer::HeaderBuffer(BufferedInput& archive, BlockDecryptor* decryptor)
    : archive(archive), decryptor(decryptor) {}

int32_t HeaderBuffer::Take(int32_t n) {
    if (n <= 0)
        return 0;
    if (decryptor == nullptr) {
        bytes.SetCount(filled + n);
        int32_t got = archive.Read(bytes.items + filled, n);
        if (got <= 0) {
            bytes.SetCount(filled);
            return 0;
        }
        filled += got;
        bytes.SetCount(filled);
        return got;
    }
    if (bytes.count >= filled + n) {
        filled += n;
        return n;
    }
    int32_t shortfall = filled + n - bytes.count;
    shortfall = (shortfall + (int32_t)CRYPT_BLOCK_SIZE - 1) & ~((int32_t)CRYPT_BLOCK_SIZE - 1);
    int32_t start = bytes.count;
    bytes.SetCount(start + shortfall);
    int32_t got = archive.Read(bytes.items + start, shortfall);
    if (got <= 0) {
        bytes.SetCount(start);
        return 0;
    }
    // A short read still yields whole units: the missing tail is zero, so every byte up to
    // filled is defined, and the garbage it decrypts to fails the header check.
    if (got < shortfall)
        memset(bytes.items + start + got, 0, (size_t)(shortfall - got));
    DecryptBlocks(*decryptor, bytes.items + start, shortfall);
    filled += n;
    return n;
}

uint8_t HeaderBuffer::Get8() {
    if (!Fits(1))
        return 0;
    return bytes.items[readPos++];
}

uint16_t HeaderBuffer::Get16() {
    if (!Fits(2))
        return 0;
    const uint8_t* p = bytes.items + readPos;
    readPos += 2;
    return (uint16_t)(p[0] | (p[1] << 8));
}

uint32_t HeaderBuffer::Get32() {
    if (!Fits(4))
        return 0;
    const uint8_t* p = bytes.items + readPos;
    readPos += 4;
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void HeaderBuffer::GetBytes(uint8_t* out, size_t n) {
    if (n == 0)
        return;
    if (!Fits(n)) {
        memset(out, 0, n);
        return;
    }
    memcpy(out, bytes.items + readPos, n);
    readPos += (int32_t)n;
}

void HeaderBuffer::GetBytes(GrowArray<uint8_t>& out, size_t n) {
    out.SetCount((int32_t)n);
    GetBytes(out.items, n);
}

uint16_t HeaderBuffer::HeaderCrc(int32_t end) const {
    if (end > filled)
        end = filled;
    if (end < 3)
        return 0;
    uint32_t crc = Crc32Update(0xFFFFFFFFu, bytes.items + HEAD_CRC_START, (size_t)end - HEAD_CRC_START);
    return (uint16_t)(~crc & 0xFFFF);
}
