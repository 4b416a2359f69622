// Win32 back end for text: the ANSI and OEM code pages of the system, the lead-byte table,
// and case-insensitive comparison by the user's locale.
#include <string.h>
#include <windows.h>

#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/platform_internal.h"
#include "platform/win32/win32_names.h"

void InitLeadByteTable() {
    CPINFO info;
    gMultiByteCodePage = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
    for (int b = 0; b < 256; b++)
        gLeadByteTable[b] = IsDBCSLeadByte((BYTE)b) != 0;
}

bool WideToAnsi(const wchar16* wide, char* narrow, size_t narrowSize) {
    if (narrowSize == 0)
        return false;
    int done = WideCharToMultiByte(CP_ACP, 0, AsWide(wide), -1, narrow, (int)narrowSize, nullptr, nullptr);
    if (done == 0) {
        narrow[narrowSize - 1] = 0;
        return false;
    }
    return true;
}

bool AnsiToWide(const char* narrow, wchar16* wide, size_t wideSize) {
    if (wideSize == 0)
        return false;
    int done = MultiByteToWideChar(CP_ACP, 0, narrow, -1, AsWide(wide), (int)wideSize);
    if (done == 0) {
        wide[wideSize - 1] = 0;
        return false;
    }
    return true;
}

void OemToAnsi(const char* source, char* destination, size_t destinationSize) {
    if (destinationSize == 0)
        return;
    size_t length = strlen(source);
    if (length > destinationSize - 1)
        length = destinationSize - 1;
    // One byte in, one byte out: the call may work in place.
    OemToCharBuffA(source, destination, (DWORD)length);
    destination[length] = 0;
}

void AnsiToOem(const char* source, char* destination, size_t destinationSize) {
    if (destinationSize == 0)
        return;
    size_t length = strlen(source);
    if (length > destinationSize - 1)
        length = destinationSize - 1;
    CharToOemBuffA(source, destination, (DWORD)length);
    destination[length] = 0;
}

int UpperAnsiByte(int c) {
    // CharUpperA takes a single character in the low word of its pointer argument.
    return (int)(uint8_t)(uintptr_t)CharUpperA(reinterpret_cast<LPSTR>((uintptr_t)(uint8_t)c));
}

int UpperOemChar(int c) {
    char one = (char)c;
    OemToCharBuffA(&one, &one, 1);
    one = (char)UpperAnsiByte((uint8_t)one);
    CharToOemBuffA(&one, &one, 1);
    return (uint8_t)one;
}

int CompareNoCase(const char* a, const char* b) {
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, -1, b, -1) - 2;
}

int CompareNoCaseN(const char* a, const char* b, size_t n) {
    // Never past a terminator: the counts are cut to the strings' lengths.
    size_t lengthA = strnlen(a, n);
    size_t lengthB = strnlen(b, n);
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, (int)lengthA, b,
                          (int)lengthB) - 2;
}
