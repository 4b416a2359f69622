// Writing a small file whole over whatever stands at its name, for the Linux module's desktop
// entries: the content goes to a new name beside it and is renamed into place, so a link planted
// at the name is replaced, never written through, and a failed write leaves no half-made file.
#pragma once
#include <stddef.h>

// POSIX only. The folders above path are resolved as usual (they are the user's). With
// runnable, the file gets execute bits where it has read bits before it appears at path.
bool WriteFileReplacing(const char* path, const void* data, size_t size, bool runnable);
