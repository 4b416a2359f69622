// Zeroed memory blocks of many megabytes that are read at random (the PPM model's heap). Where
// the system can back them with large pages it is asked to: one page-table walk then covers
// megabytes instead of 4 KiB, which the model's scattered reads feel. Pages are still taken
// from the system only when first touched.
#pragma once
#include <stddef.h>

// A zeroed block of size bytes, or null when memory is short.
void* AllocateLargeBlock(size_t size);
// Gives back a block of AllocateLargeBlock with the size it was asked for (null is allowed).
void FreeLargeBlock(void* block, size_t size);
