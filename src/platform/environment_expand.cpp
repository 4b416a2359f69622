// The retry-and-cut around the system's expansion call; kept apart from the Win32 back end so
// that the long-value path can be tested with a stand-in for the call.
#include "platform/environment_expand.h"

#include <stdlib.h>

namespace {

const uint32_t FIRST_BUFFER_SIZE = 4096;
// Another thread may grow a variable between the size query and the second call.
const int LARGE_BUFFER_ATTEMPTS = 3;

void CopyCut(const char* text, char* result, size_t capacity) {
    size_t i = 0;
    for (; i + 1 < capacity && text[i] != 0; i++)
        result[i] = text[i];
    result[i] = 0;
}

}  // namespace

void ExpandThroughSystemCall(const char* source, char* result, size_t capacity, SystemExpandCall expand) {
    if (capacity == 0)
        return;
    char first[FIRST_BUFFER_SIZE];
    uint32_t needed = expand(source, first, FIRST_BUFFER_SIZE);
    if (needed != 0 && needed <= FIRST_BUFFER_SIZE) {
        CopyCut(first, result, capacity);
        return;
    }
    for (int attempt = 0; attempt < LARGE_BUFFER_ATTEMPTS && needed > FIRST_BUFFER_SIZE; attempt++) {
        char* large = (char*)malloc(needed);
        if (large == nullptr)
            break;
        uint32_t written = expand(source, large, needed);
        if (written != 0 && written <= needed) {
            CopyCut(large, result, capacity);
            free(large);
            return;
        }
        free(large);
        needed = written;
    }
    CopyCut(source, result, capacity);
}
