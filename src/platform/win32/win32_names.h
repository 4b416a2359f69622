// Helpers shared by the Win32 back-end files: the choice between the wide (W) and the ANSI (A)
// call, and the views of UTF-16 text as wchar_t (16-bit on Windows) and of 64-bit times as
// FILETIME.
#pragma once
#include <windows.h>

#include "platform/file_time.h"
#include "platform/platform_types.h"
#include "platform/system.h"

static_assert(sizeof(wchar_t) == sizeof(wchar16), "UTF-16 units are wchar_t on Windows");

// The wide call is used on the NT family when a non-empty wide name is at hand.
inline bool UseWideName(const wchar16* wideName) {
    return NtMajorVersion() != 0 && wideName != nullptr && wideName[0] != 0;
}

inline const wchar_t* AsWide(const wchar16* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

inline wchar_t* AsWide(wchar16* text) {
    return reinterpret_cast<wchar_t*>(text);
}

inline const char* NarrowOrEmpty(const char* name) {
    return name != nullptr ? name : "";
}

inline FILETIME ToFileTimeStruct(SystemFileTime time) {
    FILETIME result;
    result.dwLowDateTime = (DWORD)(time & 0xFFFFFFFFu);
    result.dwHighDateTime = (DWORD)(time >> 32);
    return result;
}

inline SystemFileTime FromFileTimeStruct(const FILETIME& time) {
    return (SystemFileTime)time.dwHighDateTime << 32 | time.dwLowDateTime;
}

inline HANDLE AsHandle(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}
