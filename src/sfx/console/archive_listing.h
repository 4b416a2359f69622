// The table of an archive's entries that `zep list` and the Linux module's --list print:
// mode or attributes, sizes, ratio, time, CRC-32, method and name, or the same as JSON.
#pragma once
#include <stdint.h>

#include <vector>

#include "platform/containers.h"

struct ListOptions {
    bool json = false;
    bool quiet = false;      // the table without its header, legend and totals
    StringList* masks = nullptr;  // entries listed; null or empty: all
    // One per mask, set to 1 when the mask selects an entry (in any volume); may be null.
    std::vector<uint8_t>* maskHits = nullptr;
};

// Lists the archive at path (a first volume; later volumes are followed) on stdout. Errors go
// through the error reporter and name the file. Returns the module's exit code; a failed
// write on stdout gives 2.
int ListArchive(const char* path, const ListOptions& options);

// Prints the archive's install script on stdout; false (with the reason reported) when it
// has none or it cannot be read.
bool PrintArchiveScript(const char* path);
