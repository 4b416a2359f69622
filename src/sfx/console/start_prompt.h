// The console's start dialog: on a terminal, the Linux module shows the script's Title and
// Text and the destination, and asks before it installs; another folder may be typed.
#pragma once
#include <stddef.h>
#include <string>

// The text of an HTML fragment as a terminal shows it: tags dropped, line and list breaks
// kept, the common entities decoded, runs of blanks shortened.
std::string HtmlToPlainText(const char* html);

// A line of text without the control characters (C0, DEL, C1 in UTF-8) that could drive the
// terminal; tabs become blanks.
std::string TerminalSafeText(const char* text);

// Shows title, text and destination on stderr and asks "Install to X? [Y/n]". An answer
// that is neither yes nor no is taken as another folder and asked about again. False when
// the user says no or the input ends.
bool AskStartOnTerminal(const char* title, const char* html, char* destination, size_t capacity);
