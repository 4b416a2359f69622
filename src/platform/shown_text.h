// Text from an archive shown on a terminal: control characters (C0, DEL and the C1 range in
// UTF-8) are written as \xNN, so a stored name cannot move the cursor, clear the screen or set
// the window title. The names on disk stay as stored.
#pragma once
#include <stddef.h>

// output holds capacity bytes (at least 1); a result that does not fit is cut at a whole
// character or escape. Returns output.
char* EscapeControlChars(const char* text, char* output, size_t capacity);
