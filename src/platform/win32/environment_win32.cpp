// %NAME% expansion through the system's own rules.
#include <windows.h>

#include "platform/environment.h"
#include "platform/environment_expand.h"

namespace {

// Gives ExpandEnvironmentStringsA's result as it is: the size needed with the terminator, which
// may exceed size, or 0 on failure.
uint32_t SystemExpand(const char* source, char* buffer, uint32_t size) {
    return ExpandEnvironmentStringsA(source, buffer, size);
}

}  // namespace

void ExpandEnvironmentText(const char* source, char* result, size_t capacity) {
    ExpandThroughSystemCall(source, result, capacity, SystemExpand);
}
