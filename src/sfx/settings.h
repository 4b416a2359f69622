// The module's settings: what the command line and the install script ask for. The state of the
// run itself lives in run/run_state.h, the Win32 window handles in the Win32 front end.
#pragma once
#include <stdint.h>

const int PATH_CAPACITY = 1024;

struct SfxSettings {
    // From the command line (the password goes to the run state).
    char destinationArg[PATH_CAPACITY];
    char setupParams[PATH_CAPACITY];
    int silentLevel;
    bool silentFromCommandLine;
    bool isElevatedCopy;
    char moduleFileName[PATH_CAPACITY];  // this program (the archive), filled at start-up

    // From the script (the Overwrite answer goes to the run state).
    char* scriptText;  // HeapAllocate'd by ReadSfxComment
    int scriptLength;
    char* htmlText;
    char* licenseText;
    bool tempMode;
    bool keepTempFolder;
    bool savePath;
    char scriptPath[PATH_CAPACITY];
};

extern SfxSettings gSettings;
