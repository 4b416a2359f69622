// Making room for an output file: an 8.3 alias that only looks like the new name is moved
// aside, and a real clash goes to the replace question (replace, skip, rename or cancel).
#pragma once
#include <stdint.h>

#include "platform/platform_types.h"

class DiskFile;

// With a file: creates the output (parents made as needed) without passing through a link
// below the destination; true when it is open for writing. Without one: removes a file that stands where a folder goes; true when deleted.
// path (PATH_BUFFER_SIZE bytes) and widePath (PATH_BUFFER_SIZE units, may be empty) are
// rewritten by a rename. declined is set when the user chose to skip the entry. A cancel
// ends the run.
bool CreateOutputFile(DiskFile* file, char* path, wchar16* widePath, uint32_t dosTime,
                      int64_t unpSize, bool* declined);

// True when an existing file whose 8.3 alias equals the path's name part has been given
// another alias, so that the path is free for the new file.
bool FixShortNameClash(const char* path, const wchar16* widePath);

// The message for an entry refused because its path meets a link (or reparse point) that the
// run did not make; the caller counts the error.
void ReportLinkRefused(const char* link);
