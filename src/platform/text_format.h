// printf-style formatting in a little code: integers, characters, strings and pointers with
// flags, width, precision and length modifiers. The Windows module formats through it instead
// of the toolchain's formatter, which brings floating point and wide text along (about 25 KB).
#pragma once
#include <stdarg.h>
#include <stddef.h>

// As vsnprintf: writes at most capacity bytes, terminated whenever capacity > 0, and returns
// the length of the whole text. Floating-point conversions and %n are not formatted: they are
// copied as written (and %n writes nothing).
int FormatTextV(char* output, size_t capacity, const char* format, va_list arguments);
int FormatText(char* output, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
