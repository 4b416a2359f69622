// Allocation for the Windows programs without the C++ library's throwing operator new, whose
// exception machinery would double the module's size. Running out of memory ends the run with
// the usual report.
#include <stdlib.h>

#include <new>

#include "platform/fault.h"

void* operator new(size_t size) {
    void* p = malloc(size != 0 ? size : 1);
    if (p == nullptr)
        FaultOutOfMemory();
    return p;
}

void* operator new[](size_t size) {
    return operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return malloc(size != 0 ? size : 1);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return malloc(size != 0 ? size : 1);
}

void operator delete(void* p) noexcept {
    free(p);
}

void operator delete[](void* p) noexcept {
    free(p);
}

void operator delete(void* p, size_t) noexcept {
    free(p);
}

void operator delete[](void* p, size_t) noexcept {
    free(p);
}
