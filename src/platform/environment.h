// Environment variables written between percent signs in script values are replaced by their
// values, as the Windows shell does; unknown names stay as written.
#pragma once
#include <stddef.h>

// result receives at most capacity - 1 characters and is always terminated.
void ExpandEnvironmentText(const char* source, char* result, size_t capacity);
