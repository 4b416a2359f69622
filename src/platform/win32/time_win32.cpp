// Win32 back end for file times: local time through the system's file-time conversions,
// and setting the times of a closed file or folder by name.
#include <windows.h>

#include "platform/file_time.h"
#include "platform/paths.h"
#include "platform/platform_internal.h"
#include "platform/win32/win32_names.h"

// Converts UTC ticks to a local broken-down time; subSecond keeps the part below one second that
// the split drops.
void FromSystemFileTime(FileDateTime& time, SystemFileTime utcFileTime) {
    FILETIME utc = ToFileTimeStruct(utcFileTime);
    FILETIME local;
    SYSTEMTIME split;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &split)) {
        ResetTime(time);
        return;
    }
    time.year = split.wYear;
    time.month = split.wMonth;
    time.day = split.wDay;
    time.hour = split.wHour;
    time.minute = split.wMinute;
    time.second = split.wSecond;
    time.dayOfWeek = split.wDayOfWeek;
    time.dayOfYear = DayOfYear(time.year, time.month, time.day);
    // Rebuilding the time with milliseconds zeroed gives the whole second. The difference from
    // local is the fraction in 100 ns units: 12:00:00.1234567 leaves 1234567.
    split.wMilliseconds = 0;
    FILETIME whole;
    time.subSecond = 0;
    if (SystemTimeToFileTime(&split, &whole))
        time.subSecond = (int32_t)(FromFileTimeStruct(local) - FromFileTimeStruct(whole));
}

bool ToSystemFileTime(const FileDateTime& time, SystemFileTime* utcFileTime) {
    // Refuses years outside the range the system conversions accept, and a fraction of one second
    // or more (10000000 ticks).
    if (time.year < 1601 || time.year > 30827 || time.subSecond < 0 || time.subSecond >= 10000000)
        return false;
    // The weekday and milliseconds stay zero. The conversion ignores the weekday, and the fraction
    // is added as ticks after conversion, since SYSTEMTIME holds only milliseconds.
    SYSTEMTIME split = {};
    split.wYear = (WORD)time.year;
    split.wMonth = (WORD)time.month;
    split.wDay = (WORD)time.day;
    split.wHour = (WORD)time.hour;
    split.wMinute = (WORD)time.minute;
    split.wSecond = (WORD)time.second;
    FILETIME local;
    if (!SystemTimeToFileTime(&split, &local))
        return false;
    local = ToFileTimeStruct(FromFileTimeStruct(local) + (uint64_t)time.subSecond);
    FILETIME utc;
    if (!LocalFileTimeToFileTime(&local, &utc))
        return false;
    *utcFileTime = FromFileTimeStruct(utc);
    return true;
}

void SetTimesByName(const char* name, const FileDateTime* modification, const FileDateTime* creation,
                    const FileDateTime* access) {
    // Outside the NT family the times are left unchanged.
    if (NtMajorVersion() == 0)
        return;
    // Ordered as SetFileTime takes them: creation, last access, last write.
    const FileDateTime* given[3] = {creation, access, modification};
    FILETIME times[3];
    const FILETIME* used[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; i++) {
        SystemFileTime ticks;
        // A null time, a year of 0 or a time that fails to convert leaves its slot null, and
        // SetFileTime then keeps that time.
        if (given[i] != nullptr && given[i]->year != 0 && ToSystemFileTime(*given[i], &ticks)) {
            times[i] = ToFileTimeStruct(ticks);
            used[i] = &times[i];
        }
    }
    DWORD attributes = GetFileAttributesA(name);
    bool cleared = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    // The read-only attribute is cleared first because a write open of a read-only file fails.
    if (cleared)
        SetFileAttributesA(name, 0);
    // Backup semantics lets the open reach a folder as well as a file.
    HANDLE handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        SetFileTime(handle, used[0], used[1], used[2]);
        CloseHandle(handle);
    }
    // Restored also when the open failed, so a read-only entry never loses the attribute.
    if (cleared)
        SetFileAttributesA(name, attributes);
}
