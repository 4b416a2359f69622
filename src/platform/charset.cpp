// The system-independent half of the character-set layer: multi-byte stepping, UTF-8 and
// UTF-16 conversions, little-endian byte pairs, plain-ASCII checks and UTF-16 string routines.
#include "platform/charset.h"

#include <string.h>

bool gLeadByteTable[256];
bool gMultiByteCodePage;

namespace {

// Bytes 0x80..0xBF can only follow a lead byte; NextChar and the decoders below use this to tell a
// complete sequence from a cut-off one.
bool IsContinuationByte(uint8_t b) {
    return b >= 0x80 && b <= 0xBF;
}

// The length of the UTF-8 sequence a lead byte announces (1 for anything else).
int Utf8SequenceLength(uint8_t b) {
    // Lead bytes 0xF8..0xFF and the continuation bytes themselves fall through to 1, so callers
    // see them as one-byte units: NextChar steps over them alone, Utf8ToWide stops there, and
    // Utf8ToWideLenient turns each into U+FFFD.
    if (b >= 0xC0 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF7)
        return 4;
    return 1;
}

// File-scope storage, so the pointer OemToAnsiShared returns stays usable after the call returns.
char gDisplayBuffer[PATH_BUFFER_SIZE];

}  // namespace

const char* NextChar(const char* p) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(p);
    if (*s == 0)
        return p;
#ifdef _WIN32
    if (!gMultiByteCodePage || !gLeadByteTable[*s])
        return p + 1;
    // A double-byte code page: lead and trail byte, unless the trail is the terminator.
    return s[1] != 0 ? p + 2 : p + 1;
#else
    // UTF-8 always (also before InitLeadByteTable ran): the lead byte and as many of its
    // continuation bytes as are really there.
    int length = Utf8SequenceLength(*s);
    int i = 1;
    // A sequence cut short by a non-continuation byte or the terminator is stepped over only as
    // far as it really goes, so the byte that broke it is read as the next character.
    while (i < length && IsContinuationByte(s[i]))
        i++;
    return p + i;
#endif
}

char* NextChar(char* p) {
    return const_cast<char*>(NextChar(static_cast<const char*>(p)));
}

const char* FindCharMB(const char* text, int value) {
    for (const char* p = text; *p != 0; p = NextChar(p)) {
        // Checking that the match is a one-byte character keeps a trail byte that happens to equal
        // value from being found inside a double-byte character.
        if ((uint8_t)*p == (uint8_t)value && NextChar(p) == p + 1)
            return p;
    }
    return nullptr;
}

char* FindCharMB(char* text, int value) {
    return const_cast<char*>(FindCharMB(static_cast<const char*>(text), value));
}

const char* FindLastCharMB(const char* text, int value) {
    const char* found = nullptr;
    // The scan keeps the latest match instead of stepping backwards, because in a multi-byte code
    // page a character boundary can only be found from the start.
    for (const char* p = text; *p != 0; p = NextChar(p)) {
        if ((uint8_t)*p == (uint8_t)value && NextChar(p) == p + 1)
            found = p;
    }
    return found;
}

char* FindLastCharMB(char* text, int value) {
    return const_cast<char*>(FindLastCharMB(static_cast<const char*>(text), value));
}

void WideToBytesLE(const wchar16* wide, uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; i++) {
        bytes[2 * i] = (uint8_t)(wide[i] & 0xFF);
        bytes[2 * i + 1] = (uint8_t)(wide[i] >> 8);
        // The zero unit is written before the loop stops, so the output stays terminated when the
        // text is shorter than count.
        if (wide[i] == 0)
            break;
    }
}

void BytesLEToWide(const uint8_t* bytes, wchar16* wide, size_t count) {
    for (size_t i = 0; i < count; i++) {
        wide[i] = (wchar16)(bytes[2 * i] + 256 * bytes[2 * i + 1]);
        if (wide[i] == 0)
            break;
    }
}

void Utf8ToWide(const char* utf8, wchar16* wide, size_t capacity) {
    if (capacity == 0)
        return;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(utf8);
    // One unit is held back for the terminator written at the end, so the text plus terminator
    // never passes capacity.
    size_t room = capacity - 1;
    size_t out = 0;
    for (;;) {
        uint8_t b = *s;
        if (b == 0)
            break;
        int length = Utf8SequenceLength(b);
        uint32_t cp;
        if (b < 0x80)
            cp = b;
        else if (length == 1)
            break;  // a continuation byte or an invalid lead byte
        else
            cp = b & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        bool broken = false;
        for (int i = 1; i < length; i++) {
            if (!IsContinuationByte(s[i])) {
                broken = true;
                break;
            }
            cp = cp << 6 | (s[i] & 0x3F);
        }
        if (broken)
            break;
        if (cp <= 0xFFFF) {
            if (room - out < 1)
                break;
            wide[out++] = (wchar16)cp;
        } else {
            // A supplementary character needs two units and is never split. For example, U+1F600
            // gives 0xF600 after subtracting 0x10000; 0xF600 >> 10 = 0x3D gives 0xD83D, and the
            // low ten bits 0x200 give 0xDE00.
            if (room - out < 2 || cp > 0x10FFFF)
                break;
            wide[out++] = (wchar16)(0xD800 + ((cp - 0x10000) >> 10));
            wide[out++] = (wchar16)(0xDC00 + (cp & 0x3FF));
        }
        s += length;
    }
    wide[out] = 0;
}

bool WideToUtf8(const wchar16* wide, char* utf8, size_t size) {
    if (size == 0)
        return false;
    size_t out = 0;
    for (size_t i = 0; wide[i] != 0; i++) {
        uint32_t cp = wide[i];
        // A high surrogate counts as a pair only when the next unit is a low surrogate. A
        // terminator there is out of range, so reading wide[i + 1] never goes past the string.
        if (cp >= 0xD800 && cp <= 0xDBFF && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            i++;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // an unpaired surrogate has no UTF-8 form
        }
        uint8_t bytes[4];
        size_t n;
        if (cp < 0x80) {
            bytes[0] = (uint8_t)cp;
            n = 1;
        } else if (cp < 0x800) {
            bytes[0] = (uint8_t)(0xC0 | cp >> 6);
            bytes[1] = (uint8_t)(0x80 | (cp & 0x3F));
            n = 2;
        } else if (cp < 0x10000) {
            bytes[0] = (uint8_t)(0xE0 | cp >> 12);
            bytes[1] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = (uint8_t)(0x80 | (cp & 0x3F));
            n = 3;
        } else {
            bytes[0] = (uint8_t)(0xF0 | cp >> 18);
            bytes[1] = (uint8_t)(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = (uint8_t)(0x80 | (cp & 0x3F));
            n = 4;
        }
        // The test is >= rather than > so that one byte always stays free for the terminator. With
        // size 4, a three-byte character fits exactly, but a four-byte one is refused and the
        // buffer ends before it.
        if (out + n >= size) {
            utf8[out] = 0;
            return false;
        }
        memcpy(utf8 + out, bytes, n);
        out += n;
    }
    utf8[out] = 0;
    return true;
}

bool Utf8ToWideLenient(const char* utf8, wchar16* wide, size_t size) {
    if (size == 0)
        return false;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(utf8);
    size_t out = 0;
    while (*s != 0) {
        uint8_t b = *s;
        int length = Utf8SequenceLength(b);
        uint32_t cp = b;
        int used = 1;
        if (b >= 0x80) {
            cp = 0xFFFD;  // invalid bytes become the replacement character, one each
            if (length > 1) {
                uint32_t value = b & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
                int i = 1;
                while (i < length && IsContinuationByte(s[i])) {
                    value = value << 6 | (s[i] & 0x3F);
                    i++;
                }
                // An incomplete sequence or a value above U+10FFFF leaves used at 1. Only the lead
                // byte is replaced, and the continuation bytes that follow each become U+FFFD in
                // turn.
                if (i == length && value <= 0x10FFFF) {
                    cp = value;
                    used = length;
                }
            }
        }
        size_t need = cp > 0xFFFF ? 2 : 1;
        // As in WideToUtf8, one unit is kept for the terminator. A surrogate pair that does not
        // fit as a whole is dropped, never halved.
        if (out + need >= size) {
            wide[out] = 0;
            return false;
        }
        if (cp > 0xFFFF) {
            wide[out++] = (wchar16)(0xD800 + ((cp - 0x10000) >> 10));
            wide[out++] = (wchar16)(0xDC00 + (cp & 0x3FF));
        } else {
            wide[out++] = (wchar16)cp;
        }
        s += used;
    }
    wide[out] = 0;
    return true;
}

const char* OemToAnsiShared(const char* oem) {
    OemToAnsi(oem, gDisplayBuffer, sizeof(gDisplayBuffer));
    return gDisplayBuffer;
}

int UpperChar(int c) {
    // 'i' is answered here before UpperOemChar is called; every other value is left to
    // UpperOemChar.
    if (c == 'i')
        return 'I';
    return UpperOemChar(c);
}

bool IsPlainAscii(const char* text) {
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p != 0; p++)
        if (*p < 32 || *p > 127)
            return false;
    return true;
}

bool IsPlainAscii(const wchar16* text) {
    for (; *text != 0; text++)
        if (*text < 32 || *text > 127)
            return false;
    return true;
}

const wchar16* EmptyIfNull(const wchar16* text) {
    static const wchar16 EMPTY[1] = {0};
    return text != nullptr ? text : EMPTY;
}

size_t WideLength(const wchar16* s) {
    size_t n = 0;
    while (s[n] != 0)
        n++;
    return n;
}

wchar16* WideCopy(wchar16* destination, const wchar16* source) {
    size_t i = 0;
    do {
        destination[i] = source[i];
    } while (source[i++] != 0);
    return destination;
}

wchar16* WideCopyN(wchar16* destination, const wchar16* source, size_t n) {
    size_t i = 0;
    for (; i < n && source[i] != 0; i++)
        destination[i] = source[i];
    if (i < n)
        destination[i] = 0;
    return destination;
}

wchar16* WideAppend(wchar16* destination, const wchar16* source) {
    WideCopy(destination + WideLength(destination), source);
    return destination;
}

const wchar16* WideFindChar(const wchar16* s, wchar16 c) {
    for (; *s != 0; s++)
        if (*s == c)
            return s;
    // As with strchr, searching for zero finds the terminator itself, not null.
    return c == 0 ? s : nullptr;
}

wchar16* WideFindChar(wchar16* s, wchar16 c) {
    return const_cast<wchar16*>(WideFindChar(static_cast<const wchar16*>(s), c));
}

const wchar16* WideFindLastChar(const wchar16* s, wchar16 c) {
    const wchar16* found = nullptr;
    for (; *s != 0; s++)
        if (*s == c)
            found = s;
    // Searching for zero gives the terminator, because s has reached it when the loop ends.
    return c == 0 ? s : found;
}

wchar16* WideFindLastChar(wchar16* s, wchar16 c) {
    return const_cast<wchar16*>(WideFindLastChar(static_cast<const wchar16*>(s), c));
}

const wchar16* WideFindFirstOf(const wchar16* s, const wchar16* set) {
    for (; *s != 0; s++)
        for (const wchar16* k = set; *k != 0; k++)
            if (*s == *k)
                return s;
    return nullptr;
}

int WideCompare(const wchar16* a, const wchar16* b) {
    while (*a != 0 && *a == *b) {
        a++;
        b++;
    }
    // Gives the difference of the first units that differ, or of the two terminators when the
    // strings are equal, so the result's sign orders the strings by unit value.
    return (int)*a - (int)*b;
}

uint32_t WideDecimalValue(const wchar16* s) {
    uint32_t value = 0;
    // Stops at the first non-digit. For example, "42x" gives 42, and an empty string or "x1" gives
    // 0.
    for (; *s >= '0' && *s <= '9'; s++)
        value = value * 10 + (uint32_t)(*s - '0');
    return value;
}

char* CopyBounded(char* destination, const char* source, size_t capacity) {
    if (capacity == 0)
        return destination;
    size_t i = 0;
    // i + 1 < capacity leaves room for the terminator. With capacity 4, "hello" becomes "hel", and
    // with capacity 1 only the terminator is written.
    for (; i + 1 < capacity && source[i] != 0; i++)
        destination[i] = source[i];
    destination[i] = 0;
    return destination;
}

wchar16* WideCopyBounded(wchar16* destination, const wchar16* source, size_t capacity) {
    if (capacity == 0)
        return destination;
    size_t i = 0;
    for (; i + 1 < capacity && source[i] != 0; i++)
        destination[i] = source[i];
    destination[i] = 0;
    return destination;
}
