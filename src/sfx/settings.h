// The one process-wide record of settings (command line, script) and run state.
// Created zeroed at start, never destroyed.
#pragma once
#include <stdint.h>

enum CancelState { CANCEL_NONE = 0, CANCEL_REQUESTED = 1, CANCEL_CLOSED = 2 };

const int PATH_CAPACITY = 1024;
const int PASSWORD_CAPACITY = 128;

struct SfxSettings {
    // From the command line.
    char destinationArg[PATH_CAPACITY];
    char passwordArg[PASSWORD_CAPACITY];
    char setupParams[PATH_CAPACITY];
    int silentLevel;
    bool silentFromCommandLine;
    bool isElevatedCopy;

    // From the script.
    char* scriptText;
    int scriptLength;
    char* htmlText;
    char* licenseText;
    bool tempMode;
    bool keepTempFolder;
    bool savePath;
    char scriptPath[PATH_CAPACITY];
    bool alwaysOverwrite;
    bool neverOverwrite;

    // Run state.
    char moduleFileName[PATH_CAPACITY];
    void* mainWindow;  // the start dialog's window handle, or null
    volatile int cancelState;
    int errorCount;
    bool logStarted;
    bool installRunning;
    bool runFinished;
    bool fatalStop;
    void* elevatedChild;
    char enteredPassword[PASSWORD_CAPACITY];
    void* appIcon;
    void* appBitmap;
};

extern SfxSettings gSettings;
