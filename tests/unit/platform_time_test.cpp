// File times: DOS date-times, local broken-down times against UTC system file times (with
// 100-ns precision and across daylight-saving changes), and the comparisons built on them.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <string>

#include "platform/file_time.h"

namespace {

FileDateTime MakeTime(int year, int month, int day, int hour, int minute, int second, int subSecond) {
    // Zero-fills first, so fields not given here, such as dayOfWeek and dayOfYear, start at 0.
    FileDateTime t = {};
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.subSecond = subSecond;
    return t;
}

// Runs the tests in a zone with daylight saving, whatever the machine's zone is.
class FileTimeTest : public ::testing::Test {
protected:
    // Saves TZ, switches to Europe/Berlin and calls tzset so the C library's local-time
    // conversions use it; TearDown puts back the saved value, or unsets TZ if there was none, and
    // calls tzset again.
    void SetUp() override {
        const char* old = getenv("TZ");
        hadZone = old != nullptr;
        if (hadZone)
            savedZone = old;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override {
        if (hadZone)
            setenv("TZ", savedZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool hadZone = false;
    std::string savedZone;
};

TEST_F(FileTimeTest, DosTimeRoundTrip) {
    const uint32_t samples[] = {0x00210000u, 0x5A8C7B3Eu, 0xFF9FBF7Du, 0x3C2F6C41u};
    for (uint32_t dos : samples) {
        FileDateTime t;
        FromDosTime(t, dos);
        // DOS date-times hold no fraction of a second, so subSecond comes back 0.
        EXPECT_EQ(0, t.subSecond);
        EXPECT_EQ(dos, ToDosTime(t)) << std::hex << dos;
    }
    FileDateTime t = MakeTime(2002, 7, 14, 13, 45, 31, 0);
    uint32_t dos = ToDosTime(t);
    // Year minus 1980 from bit 25, month from bit 21, day from 16, hour from 11, minute from 5 and
    // halved seconds in the low bits, so 31 seconds are stored as 15.
    EXPECT_EQ((2002u - 1980) << 25 | 7u << 21 | 14u << 16 | 13u << 11 | 45u << 5 | 15u, dos);
}

TEST_F(FileTimeTest, LocalTimeAndSystemFileTimeRoundTrip) {
    // Winter and summer time, leap day, sub-second remainders.
    const FileDateTime samples[] = {
        MakeTime(2002, 1, 15, 8, 30, 0, 0),
        MakeTime(2021, 7, 1, 23, 59, 59, 9999999),
        MakeTime(2024, 2, 29, 12, 0, 1, 1234567),
        MakeTime(1999, 12, 31, 0, 0, 0, 1),
    };
    // Each sample goes to UTC ticks and back and must match exactly, down to subSecond in 100-ns
    // units up to 9999999.
    for (const FileDateTime& t : samples) {
        SystemFileTime ticks = 0;
        ASSERT_TRUE(ToSystemFileTime(t, &ticks));
        FileDateTime back;
        FromSystemFileTime(back, ticks);
        EXPECT_TRUE(SameTime(t, back)) << t.year << "-" << t.month << "-" << t.day;
    }
}

TEST_F(FileTimeTest, ConversionUsesTheZoneOfTheDate) {
    // 2021-01-01 00:00 UTC is 01:00 in Berlin (winter), 2021-07-01 00:00 UTC is 02:00 (summer).
    const SystemFileTime winterUtc = UNIX_EPOCH_FILE_TIME + 1609459200ULL * 10000000ULL;
    // Ticks are 100 ns, so seconds since 1970 are scaled by 10,000,000 and added to
    // UNIX_EPOCH_FILE_TIME; the extra 5 ticks come back as subSecond 5.
    const SystemFileTime summerUtc = UNIX_EPOCH_FILE_TIME + 1625097600ULL * 10000000ULL + 5;
    FileDateTime t;
    FromSystemFileTime(t, winterUtc);
    EXPECT_EQ(2021, t.year);
    EXPECT_EQ(1, t.hour);
    // dayOfWeek counts from Sunday as 0; dayOfYear counts from 0, so Jul 1 of 2021 is
    // 31+28+31+30+31+30 = 181.
    EXPECT_EQ(5, t.dayOfWeek);  // a Friday
    EXPECT_EQ(0, t.dayOfYear);
    FromSystemFileTime(t, summerUtc);
    EXPECT_EQ(2, t.hour);
    EXPECT_EQ(5, t.subSecond);
    EXPECT_EQ(181, t.dayOfYear);
    SystemFileTime back = 0;
    ASSERT_TRUE(ToSystemFileTime(t, &back));
    EXPECT_EQ(summerUtc, back);
}

TEST_F(FileTimeTest, ComparisonsAndReset) {
    FileDateTime reset = MakeTime(2020, 1, 1, 0, 0, 0, 0);
    ResetTime(reset);
    FileDateTime a = MakeTime(2020, 5, 5, 10, 0, 0, 0);
    FileDateTime b = a;
    // One subSecond unit is enough for b to differ from a and be the newer.
    b.subSecond = 1;
    EXPECT_EQ(0, ToTicks(reset));
    EXPECT_TRUE(IsNewer(a, reset));
    EXPECT_FALSE(SameTime(a, b));
    EXPECT_TRUE(IsNewer(b, a));
    EXPECT_FALSE(IsNewer(a, b));
    EXPECT_TRUE(IsNewerOrSame(a, a));
    EXPECT_FALSE(IsNewerOrSame(a, b));

    // 2000 divides by 400 and is leap; 1900 divides by 100 only and is not.
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));

    FileDateTime invalid = MakeTime(2020, 13, 1, 0, 0, 0, 0);
    SystemFileTime ticks;
    EXPECT_FALSE(ToSystemFileTime(invalid, &ticks));
}

}  // namespace
