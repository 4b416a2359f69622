// Terminal access on POSIX systems: isatty and a line read with echo switched off for secrets.
#include "platform/terminal.h"

#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

bool IsTerminal(StandardStream stream) {
    return isatty((int)stream) == 1;
}

// With echo off, the terminal settings are saved and put back after the read, and a newline goes
// to stderr because the Enter key was not echoed.
bool ReadTerminalLine(char* buffer, int capacity, bool echo) {
    if (capacity <= 0)
        return false;
    struct termios saved;
    bool restore = false;
    if (!echo && tcgetattr(STDIN_FILENO, &saved) == 0) {
        struct termios quiet = saved;
        quiet.c_lflag &= ~(tcflag_t)ECHO;
        // TCSAFLUSH also throws away input typed before the prompt, so it is not read as the
        // secret.
        restore = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    bool ok = fgets(buffer, capacity, stdin) != nullptr;
    if (restore) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        fputc('\n', stderr);
    }
    if (!ok) {
        buffer[0] = 0;
        return false;
    }
    size_t n = strlen(buffer);
    // A line longer than capacity - 1 bytes is returned in parts, the rest left for the next read.
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r'))
        buffer[--n] = 0;
    return true;
}
