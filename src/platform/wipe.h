// Clearing secrets (passwords, keys, hash state) from memory once they are no longer needed.
#pragma once
#include <stddef.h>

// Overwrites size bytes with zeros through a volatile pointer, so the compiler cannot drop
// the stores as dead even when the buffer is about to go out of scope.
void WipeMemory(void* data, size_t size);
