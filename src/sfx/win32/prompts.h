// The modal questions besides the start dialog: license, password, next volume, replacing an
// existing file (with renaming), and the file chooser the volume question uses. Each dialog
// comes from the program's resources and is localized when it opens.
#pragma once
#include <stdint.h>
#include <windows.h>

// True when the license was accepted. caption may be empty (the template's caption stays).
bool ShowLicenseDialog(const char* caption, const char* text);
// True for OK; answer receives the typed text (possibly empty, at most capacity - 1 characters).
bool ShowPasswordDialog(HWND owner, const char* name, char* answer, int capacity);
// True for OK; path (capacity bytes) holds the expected volume on entry and the one to try after.
bool ShowNextVolumeDialog(HWND owner, char* path, int capacity);
// The common open or save dialog; path (1024 bytes) is the start and the result. The filter list
// offers filterName itself first when given, then all files.
bool ChooseFile(HWND owner, const char* title, char* path, bool save, const char* filterName);

// Answers 'Y', 'N', 'A' (yes to all), 'L' (no to all), 'R' (name holds the new name) or 'C',
// as the replace dialog's buttons decide.
char ShowReplaceDialog(HWND owner, char* name, int capacity, uint32_t newSize, uint32_t newDosTime);
// value in decimal with the user's thousands separator; out holds at least 20 bytes.
void FormatNumber(uint32_t value, char* out);
