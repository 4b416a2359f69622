// Error and warning lines of the packer.
#include "pack/pack_report.h"

#include <stdarg.h>
#include <stdio.h>

namespace {

// Flushes after every line, so each message shows at once even when stderr is buffered; the
// callers own va_start and va_end around the shared list.
void WriteLine(const char* prefix, const char* format, va_list args) {
    fputs(prefix, stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    fflush(stderr);
}

}  // namespace

void PackError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLine("zep: ", format, args);
    va_end(args);
}

void PackWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLine("zep: warning: ", format, args);
    va_end(args);
}
