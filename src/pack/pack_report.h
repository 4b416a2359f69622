// How the packer talks to the person running zep: errors and warnings on stderr in the form
// "zep: ...", and the exit codes of zep create.
#pragma once

// Exit codes of zep create.
const int CREATE_OK = 0;
const int CREATE_WARNING = 1;  // the archive is complete, but something named was left out
const int CREATE_IO_FAILURE = 2;
const int CREATE_STOPPED = 255;  // Ctrl-C or SIGTERM: nothing was kept
const int CREATE_USAGE = 64;

// "zep: <text>" on stderr.
void PackError(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// "zep: warning: <text>" on stderr.
void PackWarning(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
