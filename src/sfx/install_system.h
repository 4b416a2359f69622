// What the install commands ask of the system: starting a program or opening a document, the
// special folders for shortcuts, writing one shortcut. Win32 goes through the shell
// (win32/install_shell_win32.cpp); Linux writes desktop entries (install_system_posix.cpp).
#pragma once
#include <stdint.h>
#include "sfx/settings.h"

// One program to start, as the Setup or Presetup value was split.
struct ProgramLaunch {
    char file[PATH_CAPACITY + 8];       // room for ".exe" appended to a presetup name
    char parameters[PATH_CAPACITY];     // as written, leading blanks included
    bool hasParameters;
    char commandStart[PATH_CAPACITY];   // the value from its first character up to the end of the file part
    bool installVerb;                   // an ".inf" file is installed rather than opened
    bool document;                      // set by LaunchProgram: opened by another program
};

// Shell folders a shortcut can go to (the first letter of a Shortcut value).
enum ShortcutFolder { FOLDER_DESKTOP, FOLDER_PROGRAMS, FOLDER_START_MENU, FOLDER_STARTUP };

#ifdef _WIN32
// On Windows "setup.exe/S" is a program with a switch; elsewhere '/' only separates folders.
const bool SLASH_STARTS_PARAMETERS = true;
const char SHORTCUT_EXTENSION[] = "lnk";
#else
const bool SLASH_STARTS_PARAMETERS = false;
const char SHORTCUT_EXTENSION[] = "desktop";
#endif

// Starts the program (or opens the document). process receives the new process or NO_PROCESS.
// False when nothing could be started.
bool LaunchProgram(ProgramLaunch& launch, intptr_t* process);
// Hides the start dialog when it is shown; true when it was hidden here.
bool HideMainWindow();
void ShowMainWindow();
// Lets the program settle (input idle, at most 2 s) and waits for its end.
void WaitForProgram(intptr_t process);

// The folder's path without a trailing separator; empty when it cannot be had.
void SpecialFolderPath(int folder, char* path, size_t capacity);
// True when the shortcut was written. description, arguments and icon may be null.
bool WriteShellLink(const char* target, const char* linkPath, const char* description,
                    const char* arguments, const char* icon);
// Tells the desktop that a folder's content changed.
void AnnounceFolder(const char* folder);
