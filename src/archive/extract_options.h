// The settings of one extraction run. The archive reader consults it too: the password for
// encrypted headers lives here, and a password typed while the headers are read then also
// serves the entries.
#pragma once
#include "platform/containers.h"
#include "platform/platform_types.h"

struct ExtractOptions {
    StringList masks;             // entries selected
    uint8_t* maskHits = nullptr;  // null, or one byte per mask: set when it selects an entry
    StringList archiveNames;      // archives to extract, with optional wide twins
    char password[PASSWORD_CAPACITY] = {};
    bool restoreSecurity = false;
    bool setModificationTime = false;
    bool setCreationTime = false;
    bool setAccessTime = false;
    bool verifyOnly = false;      // decode and check every entry, create nothing (zep test)
    bool keepSpecialModes = false;  // setuid, setgid and sticky of POSIX modes (zep only)
};
