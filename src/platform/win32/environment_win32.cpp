// %NAME% expansion through the system's own rules.
#include <windows.h>

#include "platform/environment.h"

void ExpandEnvironmentText(const char* source, char* result, size_t capacity) {
    if (capacity == 0)
        return;
    char expanded[4096];
    DWORD n = ExpandEnvironmentStringsA(source, expanded, sizeof expanded);
    const char* text = (n == 0 || n > sizeof expanded) ? source : expanded;
    size_t i = 0;
    for (; i + 1 < capacity && text[i] != 0; i++)
        result[i] = text[i];
    result[i] = 0;
}
