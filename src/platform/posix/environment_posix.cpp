// %NAME% expansion over the process environment (names compared exactly, as POSIX does).
#include <stdlib.h>
#include <string.h>

#include "platform/environment.h"

void ExpandEnvironmentText(const char* source, char* result, size_t capacity) {
    if (capacity == 0)
        return;
    size_t used = 0;
    auto put = [&](const char* text, size_t n) {
        for (size_t i = 0; i < n && used + 1 < capacity; i++)
            result[used++] = text[i];
    };
    const char* p = source;
    while (*p != 0) {
        const char* close = *p == '%' ? strchr(p + 1, '%') : nullptr;
        if (close != nullptr && close > p + 1) {
            char name[256];
            size_t n = (size_t)(close - p - 1);
            const char* value = nullptr;
            if (n < sizeof name) {
                memcpy(name, p + 1, n);
                name[n] = 0;
                value = getenv(name);
            }
            if (value != nullptr) {
                put(value, strlen(value));
                p = close + 1;
                continue;
            }
            // Unknown: keep the opening percent sign and look again from the closing one.
            put(p, (size_t)(close - p));
            p = close;
            continue;
        }
        put(p, 1);
        p++;
    }
    result[used] = 0;
}
