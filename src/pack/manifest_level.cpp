// Finding the level attribute of the requestedExecutionLevel element in a manifest. The
// manifests this meets are our module's own, so a plain scan of the element's text serves.
#include "pack/manifest_level.h"

namespace {

const char ELEMENT[] = "requestedExecutionLevel";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The position and length of the level value, or false.
bool FindLevelValue(const std::string& manifest, size_t& start, size_t& length) {
    size_t element = manifest.find(ELEMENT);
    if (element == std::string::npos)
        return false;
    size_t tagEnd = manifest.find('>', element);
    if (tagEnd == std::string::npos)
        return false;
    for (size_t at = element + sizeof ELEMENT - 1; at + 5 < tagEnd; at++) {
        if (!IsSpace(manifest[at]) || manifest.compare(at + 1, 5, "level") != 0)
            continue;
        size_t p = at + 6;
        while (p < tagEnd && IsSpace(manifest[p]))
            p++;
        if (p >= tagEnd || manifest[p] != '=')
            continue;
        p++;
        while (p < tagEnd && IsSpace(manifest[p]))
            p++;
        if (p >= tagEnd || (manifest[p] != '"' && manifest[p] != '\''))
            return false;
        size_t close = manifest.find(manifest[p], p + 1);
        if (close == std::string::npos || close > tagEnd)
            return false;
        start = p + 1;
        length = close - start;
        return true;
    }
    return false;
}

}  // namespace

bool IsElevationLevel(const std::string& level) {
    return level == "asInvoker" || level == "highestAvailable" || level == "requireAdministrator";
}

bool RequestedLevel(const std::string& manifest, std::string& level) {
    size_t start, length;
    if (!FindLevelValue(manifest, start, length))
        return false;
    level = manifest.substr(start, length);
    return true;
}

bool SetRequestedLevel(std::string& manifest, const std::string& level) {
    size_t start, length;
    if (!FindLevelValue(manifest, start, length))
        return false;
    manifest.replace(start, length, level);
    return true;
}
