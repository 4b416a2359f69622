// The Linux module's --version and --help: the identity block is searched for in the module's
// own file, before the archive marker, as the archive itself is.
#include "sfx/console/module_identity_text.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/identity_block.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace {

// The text of the identity block in the module's file; empty when there is none.
std::string IdentityText() {
    char self[PATH_BUFFER_SIZE];
    if (!ModuleFileName(self, sizeof self))
        return std::string();
    FILE* file = fopen(self, "rb");
    if (file == nullptr)
        return std::string();
    std::vector<uint8_t> bytes(MARKER_SEARCH_BUFFER);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
    fclose(file);
    std::vector<uint8_t> mark = IdentityBlockMark();
    const uint8_t* marker = MarkerBytes();
    for (size_t i = 0; i + IDENTITY_MARK_SIZE + IDENTITY_SIZE_FIELD <= bytes.size(); i++) {
        if (i + MARKER_SIZE <= bytes.size() && memcmp(&bytes[i], marker, MARKER_SIZE) == 0)
            break;
        if (memcmp(&bytes[i], mark.data(), IDENTITY_MARK_SIZE) != 0)
            continue;
        size_t start = i + IDENTITY_MARK_SIZE + IDENTITY_SIZE_FIELD;
        size_t size = bytes[start - 2] | (size_t)bytes[start - 1] << 8;
        if (size > bytes.size() - start)
            break;
        return std::string((const char*)&bytes[start], size);
    }
    return std::string();
}

}  // namespace

void ShowModuleIdentity() {
    std::string text = IdentityText();
    // Printed as "Key: Value" lines; control characters other than the line ends are dropped.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string shown = line.substr(0, equals) + ": " + line.substr(equals + 1);
        for (char& c : shown)
            if ((unsigned char)c < 0x20)
                c = ' ';
        printf("%s\n", shown.c_str());
    }
}
