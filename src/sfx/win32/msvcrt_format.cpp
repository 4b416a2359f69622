// The module's text formatting through the system C library. The toolchain's own formatter
// (floating point, wide conversions) is about 15 KB of the module, and the module formats only
// strings and integers (%s %.*s %u %d %x with widths), which the system library does the same.
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

// The compiler's snprintf and vsnprintf call this; with it defined here the toolchain's
// formatter is never linked. Same contract as vsnprintf: always terminated, returns the full
// length the text needs.
extern "C" int __mingw_vsnprintf(char* buffer, size_t capacity, const char* format, va_list arguments) {
    va_list again;
    va_copy(again, arguments);
    int written = _vsnprintf(buffer, capacity, format, arguments);
    if (written < 0 || (size_t)written >= capacity) {
        // Cut short (or no room at all): terminate, and measure what it would have needed.
        if (capacity > 0)
            buffer[capacity - 1] = '\0';
        written = _vscprintf(format, again);
    }
    va_end(again);
    return written;
}
