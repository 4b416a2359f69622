// Expansion of %NAME% through a system call that reports the size it needs: a result that does
// not fit the first buffer is fetched again in one of the size asked for and then cut, so that a
// long value comes out cut rather than not expanded at all.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The system call's contract: returns the characters the expansion needs, terminator included,
// or 0 on failure; when that is more than size, buffer holds nothing usable.
typedef uint32_t (*SystemExpandCall)(const char* source, char* buffer, uint32_t size);

// result receives at most capacity - 1 characters of the expansion and is always terminated;
// when the call fails (or no memory is left for a long result) it receives the source as written.
void ExpandThroughSystemCall(const char* source, char* result, size_t capacity, SystemExpandCall expand);
