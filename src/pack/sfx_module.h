// The self-extracting module that zep create --sfx puts in front of an archive: where the
// default one lives, and whether a file can serve as one. The module finds its archive by
// searching its own file for the marker, which sets the limits checked here.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

// The Windows module beside the running zep: <zep's folder>/../win32/zepsfx.exe. False when
// the running program's path cannot be had.
bool DefaultModulePath(std::string& path);

enum ModuleCheck {
    MODULE_OK,
    MODULE_UNREADABLE,
    MODULE_NOT_A_PROGRAM,
    MODULE_HOLDS_MARKER,   // e.g. an installer made earlier: the archive behind would be lost
    MODULE_TOO_LARGE,      // the archive would start beyond the window the module searches
};

// Reads a module into bytes and checks that it can serve as one; problem tells why not.
ModuleCheck LoadModule(const char* path, std::vector<uint8_t>& bytes, std::string& problem);

// The module is a Linux program, so the result must be executable to be run.
bool IsLinuxModule(const std::vector<uint8_t>& bytes);
