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

// Reads a module into bytes. False with problem set when the file cannot be read or cannot
// serve as a module: not a Windows or Linux program, larger than the window in which the
// marker is searched, or holding the marker itself (the archive behind it would never be
// found).
bool LoadModule(const char* path, std::vector<uint8_t>& bytes, std::string& problem);

// The module is a Linux program, so the result must be executable to be run.
bool IsLinuxModule(const std::vector<uint8_t>& bytes);
