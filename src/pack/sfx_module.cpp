// Finding and checking the module placed before a self-extracting archive.
#include "pack/sfx_module.h"

#include <stdio.h>
#include <string.h>

#include "archive/format.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace {

const char DEFAULT_MODULE_FROM_TOOL[] = "../win32/zepsfx.exe";
const uint8_t WINDOWS_SIGNATURE[] = {'M', 'Z'};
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

bool DefaultModulePath(std::string& path) {
    char self[PATH_BUFFER_SIZE];
    if (!ModuleFileName(self, sizeof self) || self[0] == 0)
        return false;
    char folder[PATH_BUFFER_SIZE];
    CopyFolderPart(self, folder, sizeof folder);
    path = folder;
    path += DEFAULT_MODULE_FROM_TOOL;
    return true;
}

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
    return MODULE_OK;
}
