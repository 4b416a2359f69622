// What the Linux module shows for --version and --help: the installer author's version fields
// (put after the module by zep create --version-info) and the module's own name.
#pragma once

// Prints to stdout; help adds the switches. Returns the exit code (0).
int ShowModuleIdentity(bool help);
