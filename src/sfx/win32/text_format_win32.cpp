// The module's printf family through our small formatter (platform/text_format.h): the C++
// headers route snprintf, vsnprintf, printf and fprintf to these toolchain entry points, and
// defining them here keeps the toolchain's much larger formatter out of the module.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform/text_format.h"

extern "C" int __cdecl __mingw_vsnprintf(char* buffer, size_t capacity, const char* format, va_list arguments) {
    return FormatTextV(buffer, capacity, format, arguments);
}

extern "C" int __cdecl __mingw_snprintf(char* buffer, size_t capacity, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int length = FormatTextV(buffer, capacity, format, arguments);
    va_end(arguments);
    return length;
}

extern "C" int __cdecl __mingw_vfprintf(FILE* stream, const char* format, va_list arguments) {
    char line[512];
    va_list again;
    va_copy(again, arguments);
    int length = FormatTextV(line, sizeof line, format, arguments);
    char* text = line;
    if ((size_t)length >= sizeof line) {
        text = (char*)malloc((size_t)length + 1);
        if (text != nullptr)
            FormatTextV(text, (size_t)length + 1, format, again);
    }
    va_end(again);
    if (text == nullptr)
        return -1;
    size_t written = fwrite(text, 1, (size_t)length, stream);
    if (text != line)
        free(text);
    return written == (size_t)length ? length : -1;
}

extern "C" int __cdecl __mingw_vprintf(const char* format, va_list arguments) {
    return __mingw_vfprintf(stdout, format, arguments);
}
