// The module's switches (-d -el -p -s -s1 -s2 -sp) parsed into the settings record.
#pragma once
#include <stddef.h>

// Splits a whole command line into tokens (blanks outside quotes separate, quotes are dropped,
// tokens are cut at 1023 characters), skips the program's path and applies every switch.
void ParseCommandLine(const char* text);
// Applies one token that has already been split off (POSIX hands tokens over one by one).
void ApplySwitchToken(const char* token);
// The command line for the "sfxcmd" variable that started programs read: text without any
// password switch (-p, /p in any case), the rest as given. output holds capacity bytes.
void CommandLineWithoutPassword(const char* text, char* output, size_t capacity);
// The token is a password switch.
bool IsPasswordSwitch(const char* token);
