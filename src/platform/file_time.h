// File times as local broken-down fields (FileDateTime), their DOS and system-file-time forms,
// and setting the times of a file or folder by name.
#pragma once
#include "platform/platform_types.h"

// A file time in local time. year 0 means that no time is set.
struct FileDateTime {
    int32_t year;       // full year, e.g. 2002; 0: not set
    int32_t month;      // 1..12
    int32_t day;        // 1..31
    int32_t hour;       // 0..23
    int32_t minute;     // 0..59
    int32_t second;     // 0..59
    int32_t subSecond;  // 100-ns units within the second, 0..9999999
    int32_t dayOfWeek;  // 0 = Sunday; filled only by FromSystemFileTime
    int32_t dayOfYear;  // 0-based; filled only by FromSystemFileTime
};

// A system file time: 100-ns ticks since 1601-01-01 UTC (the value of a Win32 FILETIME).
typedef uint64_t SystemFileTime;
// Ticks between 1601-01-01 and 1970-01-01 (for conversions from and to Unix time).
const uint64_t UNIX_EPOCH_FILE_TIME = 116444736000000000ULL;

void ResetTime(FileDateTime& time);
// Fills all nine fields from a UTC system file time, in local time.
void FromSystemFileTime(FileDateTime& time, SystemFileTime utcFileTime);
// The UTC system file time of a local time; false when the fields do not form a valid time.
bool ToSystemFileTime(const FileDateTime& time, SystemFileTime* utcFileTime);
// 0 for a reset time, else the UTC system file time.
int64_t ToTicks(const FileDateTime& time);
bool SameTime(const FileDateTime& a, const FileDateTime& b);
bool IsNewer(const FileDateTime& a, const FileDateTime& b);
bool IsNewerOrSame(const FileDateTime& a, const FileDateTime& b);
uint32_t ToDosTime(const FileDateTime& time);
void FromDosTime(FileDateTime& time, uint32_t dosTime);
bool IsLeapYear(int32_t year);

// Sets the times of a file or folder that is not open; each time may be null or reset,
// and is then left alone. A read-only entry keeps its attributes afterwards.
void SetTimesByName(const char* name, const FileDateTime* modification, const FileDateTime* creation,
                    const FileDateTime* access);
