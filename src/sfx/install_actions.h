// The script commands that act on the system: Setup and Presetup programs, Delete, Shortcut.
// Each works relative to the current directory, which the Install action made the destination.
#pragma once
#include <stddef.h>

// Runs one such command in its phase; commands of other phases are ignored.
void RunInstallCommand(int command, int phase, const char* value);

// Setup (isPresetup false) and Presetup programs.
void RunProgram(const char* commandLine, bool isPresetup);
// Removes the files and folders matching mask in the current directory.
void DeleteMatches(const char* mask);
// A drive's or a share's root (or any path shorter than 4 characters), where Delete removes no
// folder for a wildcard mask: it could wipe a whole volume.
bool IsRootFolder(const char* path);
// path (a full path) is folder itself or lies above it; Delete never removes such a match of
// the destination or of a system folder.
bool IsSameOrAbove(const char* path, const char* folder);
// The six comma-separated fields of a Shortcut value.
void CreateShortcut(const char* const* fields);
