// Terminal access on Windows consoles: a console handle test and a line read with echo off.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "platform/terminal.h"

// Anything other than input or output maps to the error stream.
static HANDLE StreamHandle(StandardStream stream) {
    DWORD id = stream == STREAM_INPUT ? STD_INPUT_HANDLE : stream == STREAM_OUTPUT ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    return GetStdHandle(id);
}

bool IsTerminal(StandardStream stream) {
    HANDLE h = StreamHandle(stream);
    DWORD mode;
    // Only a character device that also has a console mode counts. A redirected file or pipe does
    // not, and neither does a character device such as NUL.
    return h != INVALID_HANDLE_VALUE && h != NULL && GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
}

bool ReadTerminalLine(char* buffer, int capacity, bool echo) {
    if (capacity <= 0)
        return false;
    HANDLE in = StreamHandle(STREAM_INPUT);
    DWORD saved = 0;
    bool restore = false;
    // Echo is turned off only when the input has a console mode; otherwise the line is read as it
    // comes.
    if (!echo && GetConsoleMode(in, &saved))
        restore = SetConsoleMode(in, saved & ~(DWORD)ENABLE_ECHO_INPUT) != 0;
    bool ok = fgets(buffer, capacity, stdin) != nullptr;
    if (restore) {
        SetConsoleMode(in, saved);
        // The Enter key was not echoed, so a newline on the error stream ends the prompt line.
        fputc('\n', stderr);
    }
    if (!ok) {
        buffer[0] = 0;
        return false;
    }
    size_t n = strlen(buffer);
    // Strips the line end, "\r\n" included. A line longer than the buffer comes back cut, and the
    // rest stays for the next read.
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r'))
        buffer[--n] = 0;
    return true;
}
