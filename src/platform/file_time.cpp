// The system-independent file-time operations: DOS date-times, comparisons and leap years.
// Conversions to and from system file times depend on the local time zone and live in the
// back ends.
#include "platform/file_time.h"

void ResetTime(FileDateTime& time) {
    time.year = 0;
}

int64_t ToTicks(const FileDateTime& time) {
    if (time.year == 0)
        return 0;
    SystemFileTime ticks = 0;
    if (!ToSystemFileTime(time, &ticks))
        return 0;
    return (int64_t)ticks;
}

bool SameTime(const FileDateTime& a, const FileDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.subSecond == b.subSecond;
}

bool IsNewer(const FileDateTime& a, const FileDateTime& b) {
    return ToTicks(a) > ToTicks(b);
}

bool IsNewerOrSame(const FileDateTime& a, const FileDateTime& b) {
    return IsNewer(a, b) || SameTime(a, b);
}

uint32_t ToDosTime(const FileDateTime& time) {
    // Years outside 1980..2107 cannot be held; they are clamped to the nearest one that can.
    int32_t year = time.year < 1980 ? 1980 : time.year > 2107 ? 2107 : time.year;
    return (uint32_t)(year - 1980) << 25 | (uint32_t)(time.month & 0x0F) << 21 |
           (uint32_t)(time.day & 0x1F) << 16 | (uint32_t)(time.hour & 0x1F) << 11 |
           (uint32_t)(time.minute & 0x3F) << 5 | (uint32_t)((time.second / 2) & 0x1F);
}

void FromDosTime(FileDateTime& time, uint32_t dosTime) {
    time.second = (int32_t)(dosTime & 0x1F) * 2;
    time.minute = (int32_t)(dosTime >> 5 & 0x3F);
    time.hour = (int32_t)(dosTime >> 11 & 0x1F);
    time.day = (int32_t)(dosTime >> 16 & 0x1F);
    time.month = (int32_t)(dosTime >> 21 & 0x0F);
    time.year = (int32_t)(dosTime >> 25) + 1980;
    time.subSecond = 0;
}

bool IsLeapYear(int32_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Shared by the back ends' FromSystemFileTime.
int32_t DayOfYear(int32_t year, int32_t month, int32_t day) {
    static const int32_t MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int32_t days = day - 1;
    for (int32_t m = 1; m < month && m <= 12; m++)
        days += MONTH_DAYS[m - 1];
    if (month > 2 && IsLeapYear(year))
        days++;
    return days;
}
