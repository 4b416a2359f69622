// The few terminal operations the console front ends need: is a stream a terminal, and read a
// line from the terminal with or without echo (for passwords).
#pragma once

enum StandardStream { STREAM_INPUT = 0, STREAM_OUTPUT = 1, STREAM_ERROR = 2 };

bool IsTerminal(StandardStream stream);
// Reads one line (without its line end) from the terminal; false at end of input or on error.
bool ReadTerminalLine(char* buffer, int capacity, bool echo);
