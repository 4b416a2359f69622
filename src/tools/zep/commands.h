// The reading commands of zep: extract, test and list.
#pragma once

const int EXIT_USAGE = 64;

// Extracts (or with testOnly checks) every entry; returns the module's exit code.
int RunExtract(int argc, char** argv, bool testOnly);
int RunList(int argc, char** argv);
