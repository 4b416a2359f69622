// Finding and checking the module placed before a self-extracting archive.
#include "pack/sfx_module.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "archive/format.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace {

const char DEFAULT_MODULE_NAME[] = "win32";
const uint8_t WINDOWS_SIGNATURE[] = {'M', 'Z'};
const uint16_t PE_MACHINE_I386 = 0x14C;
const uint16_t PE_MACHINE_AMD64 = 0x8664;
const size_t KIND_PROBE_SIZE = 4096;

struct ModuleName {
    const char* name;
    ModuleKind kind;
    const char* besideTool;   // the name a packaged module has beside zep
    const char* inBuildTree;  // where a build tree keeps it, from zep's folder
};

const ModuleName MODULE_NAMES[] = {
    {"win32", MODULE_KIND_WIN32, "zepsfx-win32.exe", "../win32/zepsfx.exe"},
    {"win64", MODULE_KIND_WIN64, "zepsfx-win64.exe", "../win64/zepsfx.exe"},
    {"linux", MODULE_KIND_LINUX, "zepsfx-linux", "../native/zepsfx"},
};

// The kind of module built together with this zep, which then sits beside it as zepsfx[.exe].
#if defined(_WIN32)
const ModuleKind OWN_KIND = sizeof(void*) == 8 ? MODULE_KIND_WIN64 : MODULE_KIND_WIN32;
const char OWN_MODULE_FILE[] = "zepsfx.exe";
#else
const ModuleKind OWN_KIND = MODULE_KIND_LINUX;
const char OWN_MODULE_FILE[] = "zepsfx";
#endif

const ModuleName* FindModuleName(const std::string& text) {
    for (const ModuleName& entry : MODULE_NAMES)
        if (text == entry.name)
            return &entry;
    return nullptr;
}

uint32_t ReadLittle(const std::vector<uint8_t>& bytes, size_t at, size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < size; i++)
        value |= (uint32_t)bytes[at + i] << (8 * i);
    return value;
}

// The kind of the program in the file, or MODULE_KIND_UNKNOWN when it cannot be read.
ModuleKind KindOfFile(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return MODULE_KIND_UNKNOWN;
    std::vector<uint8_t> bytes(KIND_PROBE_SIZE);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
    fclose(file);
    return KindOfModule(bytes);
}
const uint8_t LINUX_SIGNATURE[] = {0x7F, 'E', 'L', 'F'};

bool StartsWith(const std::vector<uint8_t>& bytes, const uint8_t* signature, size_t size) {
    return bytes.size() >= size && memcmp(bytes.data(), signature, size) == 0;
}

bool HoldsMarker(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < MARKER_SIZE)
        return false;
    const uint8_t* marker = MarkerBytes();
    for (size_t i = 0; i + MARKER_SIZE <= bytes.size(); i++)
        if (bytes[i] == marker[0] && memcmp(&bytes[i], marker, MARKER_SIZE) == 0)
            return true;
    return false;
}

}  // namespace

bool IsModuleName(const std::string& text) {
    return FindModuleName(text) != nullptr;
}

bool ResolveModule(const std::string& nameOrPath, std::string& path, std::string& problem) {
    const ModuleName* entry = FindModuleName(nameOrPath.empty() ? DEFAULT_MODULE_NAME : nameOrPath);
    if (entry == nullptr) {
        path = nameOrPath;
        return true;
    }
    char self[PATH_BUFFER_SIZE];
    if (!ModuleFileName(self, sizeof self) || self[0] == 0) {
        problem = "cannot tell where zep is, so the " + std::string(entry->name) +
                  " module cannot be found; name its file with --sfx=PATH";
        return false;
    }
    char folder[PATH_BUFFER_SIZE];
    CopyFolderPart(self, folder, sizeof folder);
    // A file found under a module's name must also be a program of that kind: a build folder
    // holds the module of its own kind only.
    std::string candidates[] = {
        std::string(folder) + entry->besideTool,
        entry->kind == OWN_KIND ? std::string(folder) + OWN_MODULE_FILE : std::string(),
        std::string(folder) + entry->inBuildTree,
    };
    for (const std::string& candidate : candidates) {
        if (!candidate.empty() && KindOfFile(candidate) == entry->kind) {
            path = candidate;
            return true;
        }
    }
    problem = "the " + std::string(entry->name) + " module is not beside zep (" + entry->besideTool +
              ") nor in its build tree (" + entry->inBuildTree + "); name its file with --sfx=PATH";
    return false;
}

ModuleKind KindOfModule(const std::vector<uint8_t>& bytes) {
    if (IsLinuxModule(bytes))
        return MODULE_KIND_LINUX;
    if (!StartsWith(bytes, WINDOWS_SIGNATURE, sizeof WINDOWS_SIGNATURE) || bytes.size() < 0x40)
        return MODULE_KIND_UNKNOWN;
    // The PE header's offset sits at 0x3C; after "PE\0\0" comes the machine type.
    size_t header = ReadLittle(bytes, 0x3C, 4);
    if (header > bytes.size() || bytes.size() - header < 6 || memcmp(&bytes[header], "PE\0\0", 4) != 0)
        return MODULE_KIND_UNKNOWN;
    switch (ReadLittle(bytes, header + 4, 2)) {
        case PE_MACHINE_I386: return MODULE_KIND_WIN32;
        case PE_MACHINE_AMD64: return MODULE_KIND_WIN64;
        default: return MODULE_KIND_UNKNOWN;
    }
}

namespace {

// Every module names its write-access probe file with this text (see ProbeWriteAccess); it is
// put together here at run time so that zep itself does not carry it.
bool CarriesModuleProbe(const std::vector<uint8_t>& bytes) {
    std::string probe = std::string("__tmp_zep_sfx_") + "access_check_";
    return std::search(bytes.begin(), bytes.end(), probe.begin(), probe.end()) != bytes.end();
}

}  // namespace

bool IsLinuxModule(const std::vector<uint8_t>& bytes) {
    return StartsWith(bytes, LINUX_SIGNATURE, sizeof LINUX_SIGNATURE);
}

ModuleCheck LoadModule(const char* path, std::vector<uint8_t>& bytes, std::string& problem) {
    bytes.clear();
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        problem = "cannot open it";
        return MODULE_UNREADABLE;
    }
    // The archive must begin within the window the module searches, so reading one byte more
    // than that window tells a module that is too large.
    const size_t limit = (size_t)MARKER_SEARCH_LAST_OFFSET;
    bytes.resize(limit + 1);
    size_t got = fread(bytes.data(), 1, bytes.size(), file);
    bool readFailed = ferror(file) != 0;
    fclose(file);
    bytes.resize(got);
    if (readFailed) {
        problem = "cannot read it";
        return MODULE_UNREADABLE;
    }
    // Below the marker's size the archive would start where the module never looks.
    if (got < MARKER_SIZE ||
        (!StartsWith(bytes, WINDOWS_SIGNATURE, sizeof WINDOWS_SIGNATURE) && !IsLinuxModule(bytes))) {
        problem = "it is not a Windows or Linux program";
        return MODULE_NOT_A_PROGRAM;
    }
    if (HoldsMarker(bytes)) {
        problem = "it already holds an archive marker, so the archive after it would not be found";
        return MODULE_HOLDS_MARKER;
    }
    if (got > limit) {
        problem = "it is larger than " + std::to_string(limit) +
                  " bytes, so the archive after it would not be found";
        return MODULE_TOO_LARGE;
    }
    if (!CarriesModuleProbe(bytes)) {
        problem = "it is not a Zep self-extracting module";
        return MODULE_NOT_A_PROGRAM;
    }
    return MODULE_OK;
}
