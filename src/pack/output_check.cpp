// Guards around the output of zep create: the marker test that tells our archives from other
// files, and the removal of volumes left over from an earlier run of the same set.
#include "pack/output_check.h"

#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <vector>

#include "archive/format.h"
#include "archive/volume.h"
#include "pack/input_scan.h"
#include "platform/platform_types.h"

namespace fs = std::filesystem;

bool IsOurArchiveFile(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    std::vector<uint8_t> window(MARKER_SEARCH_READ + 7);
    size_t got = fread(window.data(), 1, window.size(), file);
    fclose(file);
    const uint8_t* marker = MarkerBytes();
    for (size_t at = 0; at + MARKER_SIZE <= got; at++)
        if (memcmp(window.data() + at, marker, MARKER_SIZE) == 0)
            return true;
    return false;
}

bool OutputMayBeReplaced(const std::string& path, std::string& problem) {
    std::error_code ec;
    fs::path fsPath = FsPathOf(path, std::u16string());
    fs::file_status status = fs::status(fsPath, ec);
    if (ec || !fs::exists(status))
        return true;
    if (fs::is_directory(status)) {
        problem = path + " is a folder";
        return false;
    }
    uint64_t size = fs::is_regular_file(status) ? fs::file_size(fsPath, ec) : 1;
    if (!ec && size == 0)
        return true;
    if (fs::is_regular_file(status) && IsOurArchiveFile(path))
        return true;
    problem = path + " exists and is not a Zep archive or installer; --force replaces it";
    return false;
}

int RemoveStaleVolumes(const std::string& lastVolume, bool partNumbering) {
    char name[PATH_BUFFER_SIZE];
    if (lastVolume.size() >= sizeof name)
        return 0;
    strcpy(name, lastVolume.c_str());
    int removed = 0;
    // The names of one set run in order; the first gap or foreign file ends the leftovers.
    for (int step = 0; step < 100000; step++) {
        if (!MakeNextVolumeName(name, sizeof name, partNumbering) || lastVolume == name || !IsOurArchiveFile(name))
            break;
        if (remove(name) != 0)
            break;
        removed++;
    }
    return removed;
}
