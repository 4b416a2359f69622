// Escaping control characters in text bound for a terminal.
#include "platform/shown_text.h"

#include <stdio.h>
#include <string.h>

char* EscapeControlChars(const char* text, char* output, size_t capacity) {
    size_t used = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        // U+0080..U+009F in UTF-8 is 0xC2 followed by 0x80..0x9F.
        bool c1 = p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F;
        if (*p < 0x20 || *p == 0x7F || c1) {
            unsigned value = c1 ? p[1] : p[0];
            if (used + 5 > capacity)
                break;
            snprintf(output + used, 5, "\\x%02x", value);
            used += 4;
            p += c1 ? 2 : 1;
            continue;
        }
        if (used + 2 > capacity)
            break;
        output[used++] = (char)*p++;
    }
    output[used] = 0;
    return output;
}
