// zep create: packs files and folders into an archive, optionally with an installation
// script as its comment and a self-extracting module in front.
#pragma once

// argv holds what follows "zep create": ARCHIVE PATH... and options. Returns the exit code:
// 0 done, 1 done without some inputs that could not be read (each reported), 2 an input or the
// archive could not be read or written (no archive is left behind), 255 stopped by Ctrl-C or
// SIGTERM (nothing left behind), 64 a command-line error.
int RunCreate(int argc, char** argv);
