// The small formatter must write what the C library writes for every conversion our programs
// use (same text, same returned length), cut long results like vsnprintf, and never read an
// argument it cannot format.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/text_format.h"

namespace {

// The C library's result, through vsnprintf so the compiler does not warn about the cut case.
int Reference(char* output, size_t capacity, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(output, capacity, format, arguments);
    va_end(arguments);
    return length;
}

// Formats with both and compares text and length, in a buffer large enough and in one that cuts.
#define EXPECT_LIKE_SNPRINTF(...)                                                 \
    do {                                                                          \
        char expected[256], actual[256];                                          \
        int expectedLength = Reference(expected, sizeof expected, __VA_ARGS__);    \
        int actualLength = FormatText(actual, sizeof actual, __VA_ARGS__);        \
        EXPECT_EQ(expectedLength, actualLength) << #__VA_ARGS__;                  \
        EXPECT_STREQ(expected, actual) << #__VA_ARGS__;                           \
        char shortExpected[6], shortActual[6];                                    \
        EXPECT_EQ(Reference(shortExpected, sizeof shortExpected, __VA_ARGS__),     \
                  FormatText(shortActual, sizeof shortActual, __VA_ARGS__));      \
        EXPECT_STREQ(shortExpected, shortActual) << #__VA_ARGS__;                 \
    } while (0)

TEST(TextFormat, WritesWhatTheCLibraryWrites) {
    EXPECT_LIKE_SNPRINTF("plain text, 100%% sure");
    EXPECT_LIKE_SNPRINTF("%s|%-8s|%8s|%.3s|%-6.2s|%.*s|%*s", "name", "left", "right", "cut", "ab",
                         2, "xyz", -5, "neg");
    EXPECT_LIKE_SNPRINTF("%s", "");
    EXPECT_LIKE_SNPRINTF("%c%3c%-3c|", 'a', 'b', 'c');
    EXPECT_LIKE_SNPRINTF("%d %i %d %d %+d % d %05d %-5d| %5.3d %.0d|", 0, -7, INT_MAX, INT_MIN, 12, 12,
                         -42, 42, 7, 0);
    EXPECT_LIKE_SNPRINTF("%u %x %X %08x %#x %#X %#x %o %#o %#o", 0u, 0xbeefu, 0xbeefu, 0x1234u, 255u, 255u,
                         0u, 8u, 8u, 0u);
    EXPECT_LIKE_SNPRINTF("%hhd %hhu %hd %hu", 300, 300, 70000, 70000);
    EXPECT_LIKE_SNPRINTF("%ld %lu %lx", LONG_MIN, ULONG_MAX, 0xfeedUL);
    EXPECT_LIKE_SNPRINTF("%lld %llu %llx %020lld", LLONG_MIN, ULLONG_MAX, 0x123456789abcdefULL, -5LL);
    EXPECT_LIKE_SNPRINTF("%zu %zd %zx %jd %ju %td", SIZE_MAX, (ptrdiff_t)-3, (size_t)4096, INTMAX_MIN,
                         UINTMAX_MAX, (ptrdiff_t)-9);
    EXPECT_LIKE_SNPRINTF("%*d|%-*d|%0*d", 6, 1, 6, 2, 6, -3);
    int marker = 0;
    EXPECT_LIKE_SNPRINTF("%p", (void*)&marker);
}

TEST(TextFormat, CutsLikeVsnprintf) {
    char buffer[8];
    memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(11, FormatText(buffer, 4, "%s-%d", "hello", 12345));
    EXPECT_STREQ("hel", buffer);
    EXPECT_EQ('X', buffer[4]);  // nothing written past the capacity
    EXPECT_EQ(5, FormatText(buffer, 1, "%05d", 1));
    EXPECT_EQ('\0', buffer[0]);
    EXPECT_EQ(5, FormatText(nullptr, 0, "%s", "abcde"));  // only measures
}

// Formats the compiler would warn about (they are not standard C); unchecked on purpose.
std::string Unchecked(const char* format, ...) {
    char buffer[64];
    va_list arguments;
    va_start(arguments, format);
    FormatTextV(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

// The C library's rule the compiler warns about: the 0 flag gives way to a precision or to '-'.
TEST(TextFormat, ZeroFlagGivesWay) {
    for (const char* format : {"%08.3d|", "%-05d|", "%-08.3x|"}) {
        char expected[32];
        Reference(expected, sizeof expected, format, 7);
        EXPECT_EQ(expected, Unchecked(format, 7)) << format;
    }
}

TEST(TextFormat, WindowsLengthsAndConversionsItDoesNotFormat) {
    EXPECT_EQ("-1 4294967295 9", Unchecked("%I64d %I32u %Iu", -1LL, 0xffffffffu, (size_t)9));
    // Floating point and %n are copied as written, and nothing after them reads an argument.
    EXPECT_EQ("a=1 %f and %s", Unchecked("a=%d %f and %s", 1, 2.0, "x"));
    EXPECT_EQ("%n", Unchecked("%n", (int*)nullptr));
    EXPECT_EQ("end 5%", Unchecked("end 5%"));
    EXPECT_EQ("(null)", Unchecked("%s", (const char*)nullptr));
}

}  // namespace
