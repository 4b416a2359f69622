// POSIX back end for text: the ANSI code page is UTF-8 and the OEM code page is 437, whose
// upper half is mapped through the table below. Case folding is ASCII only.
#include <stdlib.h>
#include <string.h>

#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/platform_internal.h"

namespace {

// Code page 437, bytes 0x80..0xFF, as Unicode code points.
const uint16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Lower and upper case letters of code page 437 that have both forms in it.
const uint8_t CP437_LOWER[] = {0x81, 0x82, 0x84, 0x86, 0x87, 0x91, 0x94, 0xA4};
const uint8_t CP437_UPPER[] = {0x9A, 0x90, 0x8E, 0x8F, 0x80, 0x92, 0x99, 0xA5};

size_t EncodeUtf8(uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (char)(0xC0 | cp >> 6);
        out[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = (char)(0xE0 | cp >> 12);
    out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[2] = (char)(0x80 | (cp & 0x3F));
    return 3;
}

int FoldAscii(int c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

}  // namespace

void InitLeadByteTable() {
    // UTF-8: every byte that starts a sequence of two to four bytes.
    for (int b = 0; b < 256; b++)
        gLeadByteTable[b] = b >= 0xC0 && b <= 0xF7;
    gMultiByteCodePage = true;
}

bool WideToAnsi(const wchar16* wide, char* narrow, size_t narrowSize) {
    return WideToUtf8(wide, narrow, narrowSize);
}

bool AnsiToWide(const char* narrow, wchar16* wide, size_t wideSize) {
    return Utf8ToWideLenient(narrow, wide, wideSize);
}

void OemToAnsi(const char* source, char* destination, size_t destinationSize) {
    if (destinationSize == 0)
        return;
    // The result is longer than the source, so an in-place call needs a copy of the source.
    size_t sourceLength = strlen(source);
    char* copy = static_cast<char*>(malloc(sourceLength + 1));
    if (copy == nullptr) {
        destination[0] = 0;
        return;
    }
    memcpy(copy, source, sourceLength + 1);
    size_t out = 0;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(copy); *p != 0; p++) {
        char bytes[3];
        size_t n = *p < 0x80 ? EncodeUtf8(*p, bytes) : EncodeUtf8(CP437_HIGH[*p - 0x80], bytes);
        if (out + n >= destinationSize)
            break;
        memcpy(destination + out, bytes, n);
        out += n;
    }
    destination[out] = 0;
    free(copy);
}

void AnsiToOem(const char* source, char* destination, size_t destinationSize) {
    if (destinationSize == 0)
        return;
    // Every character shrinks to one byte, so writing behind the reading position is safe.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(source);
    size_t out = 0;
    while (*p != 0 && out + 1 < destinationSize) {
        wchar16 units[3];
        char one[5] = {0, 0, 0, 0, 0};
        const char* next = NextChar(reinterpret_cast<const char*>(p));
        memcpy(one, p, (size_t)(next - reinterpret_cast<const char*>(p)));
        Utf8ToWideLenient(one, units, 3);
        uint8_t oem = '?';
        if (units[0] < 0x80) {
            oem = (uint8_t)units[0];
        } else {
            for (int i = 0; i < 128; i++)
                if (CP437_HIGH[i] == units[0] && units[1] == 0) {
                    oem = (uint8_t)(0x80 + i);
                    break;
                }
        }
        destination[out++] = (char)oem;
        p = reinterpret_cast<const uint8_t*>(next);
    }
    destination[out] = 0;
}

int UpperOemChar(int c) {
    c &= 0xFF;
    if (c < 0x80)
        return FoldAscii(c);
    for (size_t i = 0; i < sizeof(CP437_LOWER); i++)
        if (CP437_LOWER[i] == c)
            return CP437_UPPER[i];
    return c;
}

int UpperAnsiByte(int c) {
    return FoldAscii(c & 0xFF);
}

int CompareNoCase(const char* a, const char* b) {
    return CompareNoCaseN(a, b, (size_t)-1);
}

int CompareNoCaseN(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        int ca = FoldAscii((uint8_t)a[i]);
        int cb = FoldAscii((uint8_t)b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            break;
    }
    return 0;
}
