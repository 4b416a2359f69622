// The settings of one extraction run. The archive reader consults it too: the password for
// encrypted headers lives here, and a password typed while the headers are read then also
// serves the entries.
#pragma once
#include "platform/containers.h"
#include "sfx/settings.h"

struct ExtractOptions {
    char command = 0;             // 'X': extract with folders; handed to the volume switch
    StringList masks;             // entries selected
    StringList archiveNames;      // archives to extract, with optional wide twins
    char password[PASSWORD_CAPACITY] = {};
    bool restoreSecurity = false;
    bool setModificationTime = false;
    bool setCreationTime = false;
    bool setAccessTime = false;
    bool keepSpecialModes = false;  // setuid, setgid and sticky of POSIX modes (zep only)
};
