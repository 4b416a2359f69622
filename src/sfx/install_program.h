// Splitting a Setup or Presetup value into the program and its parameters, and parameters into
// single arguments by the rules Windows programs apply to their command line.
#pragma once
#include <stddef.h>
#include "sfx/install_system.h"

// Fills file, parameters and commandStart of launch from a value of fewer than
// PATH_CAPACITY - 10 characters. The file part ends at the first blank outside quotes, at a
// closing quote, or (with slashStartsParameters) before a '/'.
void SplitProgramCommand(const char* commandLine, bool slashStartsParameters, ProgramLaunch& launch);

const int MAX_PROGRAM_ARGUMENTS = 128;
// Splits text into arguments: blanks separate them, double quotes group, 2n backslashes before
// a quote give n and the quote acts, 2n+1 give n and a literal quote, "" inside quotes is a
// literal quote. storage receives the strings (capacity of at least strlen(text) + 2 always
// suffices); returns the count put into arguments (at most maxCount, which it never exceeds).
int SplitArguments(const char* text, char* storage, size_t capacity, const char** arguments, int maxCount);
