// Clock, file reading and table printing for zep_bench.
#include "bench_util.h"

#include <stdarg.h>
#include <stdio.h>

#include <chrono>

// Steady clock from an unspecified start, so only differences between two calls mean anything.
double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Reads in 64 KiB pieces after clearing data. Returns false when the file cannot be opened or a
// read fails.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* data) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    data->clear();
    uint8_t buffer[1 << 16];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        data->insert(data->end(), buffer, buffer + n);
    bool good = ferror(f) == 0;
    fclose(f);
    return good;
}

void PrintHeader(const char* title, const char* columns) {
    printf("\n%s\n%-30s %s\n", title, "", columns);
    fflush(stdout);
}

void PrintRow(const char* label, const std::string& columns) {
    printf("%-30s %s\n", label, columns.c_str());
    fflush(stdout);
}

std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // Text longer than 511 characters is cut short by vsnprintf.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}
