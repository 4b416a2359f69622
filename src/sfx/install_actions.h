// The script commands that act on the system: Setup and Presetup programs, Delete, Shortcut.
#pragma once

// Runs one such command in its phase; commands of other phases are ignored.
void RunInstallCommand(int command, int phase, const char* value);
