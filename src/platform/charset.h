// Character sets: stepping through narrow text without splitting multi-byte characters, and
// conversions between OEM, ANSI, UTF-16 and UTF-8. On POSIX the ANSI code page is UTF-8 and
// the OEM code page is 437 (converted to and from UTF-8).
#pragma once
#include "platform/platform_types.h"

// <windows.h> defines OemToAnsi and AnsiToOem as macros for two old user32 calls; the
// functions below take those names over (include <windows.h> before this header).
#ifdef OemToAnsi
#undef OemToAnsi
#endif
#ifdef AnsiToOem
#undef AnsiToOem
#endif

// Byte b starts a multi-byte character in the ANSI code page. Filled by InitLeadByteTable.
extern bool gLeadByteTable[256];
// The ANSI code page has characters longer than one byte; while false every narrow
// character is one byte.
extern bool gMultiByteCodePage;

void InitLeadByteTable();
// The next character: steps over a whole multi-byte character, never over the terminator.
const char* NextChar(const char* p);
char* NextChar(char* p);
// First / last character equal to the byte value, never matching inside a multi-byte one.
const char* FindCharMB(const char* text, int value);
char* FindCharMB(char* text, int value);
const char* FindLastCharMB(const char* text, int value);
char* FindLastCharMB(char* text, int value);

// Whole strings, terminator included; false when the result does not fit (the buffer then
// holds as much as fitted, terminated) or cannot be converted.
bool WideToAnsi(const wchar16* wide, char* narrow, size_t narrowSize);
bool AnsiToWide(const char* narrow, wchar16* wide, size_t wideSize);
// UTF-16 units as little-endian byte pairs and back; at most count units, stopping after
// (and including) the zero unit.
void WideToBytesLE(const wchar16* wide, uint8_t* bytes, size_t count);
void BytesLEToWide(const uint8_t* bytes, wchar16* wide, size_t count);
// Decodes zero-terminated UTF-8 into at most capacity units (terminator included); an invalid
// sequence or a full buffer ends the text.
void Utf8ToWide(const char* utf8, wchar16* wide, size_t capacity);
// UTF-16 to UTF-8 (size bytes, terminator included); false when it does not fit (the buffer
// then holds whole characters up to there). An unpaired surrogate becomes U+FFFD.
bool WideToUtf8(const wchar16* wide, char* utf8, size_t size);
// UTF-8 to UTF-16 where each invalid byte becomes U+FFFD; false when it does not fit.
bool Utf8ToWideLenient(const char* utf8, wchar16* wide, size_t size);

// OEM to ANSI and back. destination may be the source; it holds destinationSize bytes
// (on POSIX an OEM character can take up to three bytes of UTF-8).
void OemToAnsi(const char* source, char* destination, size_t destinationSize = PATH_BUFFER_SIZE);
void AnsiToOem(const char* source, char* destination, size_t destinationSize = PATH_BUFFER_SIZE);
// The ANSI form of an OEM string in one shared display buffer, overwritten by the next call.
const char* OemToAnsiShared(const char* oem);
int UpperOemChar(int c);
int UpperChar(int c);  // 'i' gives 'I' under every locale
bool IsPlainAscii(const char* text);     // every byte 32..127 (true when empty)
bool IsPlainAscii(const wchar16* text);  // every unit 32..127
const wchar16* EmptyIfNull(const wchar16* text);

// ---- UTF-16 string routines
size_t WideLength(const wchar16* s);
wchar16* WideCopy(wchar16* destination, const wchar16* source);
// At most n units; no terminator is added when n units were copied.
wchar16* WideCopyN(wchar16* destination, const wchar16* source, size_t n);
wchar16* WideAppend(wchar16* destination, const wchar16* source);
const wchar16* WideFindChar(const wchar16* s, wchar16 c);
wchar16* WideFindChar(wchar16* s, wchar16 c);
const wchar16* WideFindLastChar(const wchar16* s, wchar16 c);
wchar16* WideFindLastChar(wchar16* s, wchar16 c);
const wchar16* WideFindFirstOf(const wchar16* s, const wchar16* set);
int WideCompare(const wchar16* a, const wchar16* b);
// Decimal value of the leading digits '0'..'9' (no sign, no overflow check).
uint32_t WideDecimalValue(const wchar16* s);

// Bounded copies that always terminate: at most capacity - 1 characters are copied.
// Returns destination. A capacity of 0 writes nothing.
char* CopyBounded(char* destination, const char* source, size_t capacity);
wchar16* WideCopyBounded(wchar16* destination, const wchar16* source, size_t capacity);
