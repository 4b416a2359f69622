// The self-extracting module that zep create --sfx puts in front of an archive: where the
// default one lives, and whether a file can serve as one. The module finds its archive by
// searching its own file for the marker, which sets the limits checked here.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

// The modules zep knows by name: "win32" (the default), "win64" and "linux".
bool IsModuleName(const std::string& text);

// Finds the module that --sfx names: a module name is looked for beside the running zep (as
// zepsfx-win32.exe, zepsfx-win64.exe or zepsfx-linux, or the module of zep's own kind as
// zepsfx[.exe]) and in the build tree zep runs from (../win32, ../win64, ../native); anything
// else is a path. An empty text names the default. False, with problem set, when a named module
// is not found.
bool ResolveModule(const std::string& nameOrPath, std::string& path, std::string& problem);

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

enum ModuleKind { MODULE_KIND_UNKNOWN, MODULE_KIND_WIN32, MODULE_KIND_WIN64, MODULE_KIND_LINUX };

// What a program is, from its first bytes: a 32- or 64-bit Windows program or a Linux program.
ModuleKind KindOfModule(const std::vector<uint8_t>& bytes);
