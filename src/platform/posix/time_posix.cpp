// POSIX back end for file times: local time through localtime_r and mktime (the zone rules
// of the date itself), 100-ns precision, and setting times by name with utimensat.
#include <time.h>

#include "platform/file_time.h"
#include "platform/platform_internal.h"
#include "platform/posix/posix_names.h"

namespace {

const int64_t TICKS_PER_SECOND = 10000000;

}  // namespace

void FromSystemFileTime(FileDateTime& time, SystemFileTime utcFileTime) {
    int64_t ticks = (int64_t)(utcFileTime - UNIX_EPOCH_FILE_TIME);
    int64_t seconds = ticks / TICKS_PER_SECOND;
    int64_t rest = ticks % TICKS_PER_SECOND;
    if (rest < 0) {
        rest += TICKS_PER_SECOND;
        seconds--;
    }
    time_t moment = (time_t)seconds;
    struct tm local;
    if (localtime_r(&moment, &local) == nullptr) {
        ResetTime(time);
        return;
    }
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    time.subSecond = (int32_t)rest;
    time.dayOfWeek = local.tm_wday;
    time.dayOfYear = DayOfYear(time.year, time.month, time.day);
}

bool ToSystemFileTime(const FileDateTime& time, SystemFileTime* utcFileTime) {
    if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 || time.hour < 0 ||
        time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 ||
        time.second > 59 || time.subSecond < 0 || time.subSecond >= TICKS_PER_SECOND ||
        time.year < 1601 || time.year > 30827)
        return false;
    struct tm local = {};
    local.tm_year = time.year - 1900;
    local.tm_mon = time.month - 1;
    local.tm_mday = time.day;
    local.tm_hour = time.hour;
    local.tm_min = time.minute;
    local.tm_sec = time.second;
    local.tm_isdst = -1;
    // mktime looks at the zone file on every call; the files of an archive often share their
    // second, so the last answer is kept.
    static struct tm lastAsked = {};
    static time_t lastMoment = (time_t)-1;
    time_t moment;
    if (lastMoment != (time_t)-1 && local.tm_year == lastAsked.tm_year && local.tm_mon == lastAsked.tm_mon &&
        local.tm_mday == lastAsked.tm_mday && local.tm_hour == lastAsked.tm_hour &&
        local.tm_min == lastAsked.tm_min && local.tm_sec == lastAsked.tm_sec) {
        moment = lastMoment;
    } else {
        struct tm asked = local;
        moment = mktime(&local);
        if (moment == (time_t)-1 && !(local.tm_year == 69 && local.tm_mon == 11 && local.tm_mday == 31))
            return false;
        lastAsked = asked;
        lastMoment = moment;
    }
    int64_t ticks = (int64_t)moment * TICKS_PER_SECOND + (int64_t)UNIX_EPOCH_FILE_TIME + time.subSecond;
    if (ticks < 0)
        return false;
    *utcFileTime = (SystemFileTime)ticks;
    return true;
}

void SetTimesByName(const char* name, const FileDateTime* modification, const FileDateTime* /*creation*/,
                    const FileDateTime* access) {
    // POSIX has no settable creation time; the owner may set the others whatever the
    // permission bits say, so no attribute juggling is needed.
    char path[PATH_BUFFER_SIZE];
    if (!PosixName(name, nullptr, path))
        return;
    SystemFileTime accessTime = 0;
    SystemFileTime modificationTime = 0;
    bool useAccess = access != nullptr && access->year != 0 && ToSystemFileTime(*access, &accessTime);
    bool useModification = modification != nullptr && modification->year != 0 &&
                           ToSystemFileTime(*modification, &modificationTime);
    SetTimesOfPath(path, useAccess ? &accessTime : nullptr, useModification ? &modificationTime : nullptr);
}
