// Parsing the volume options of zep create. The size and naming rules themselves live with
// the volume files (volume_sink.h); this only turns arguments into CreateOptions.
#include "pack/volume_options.h"

#include "pack/create_options.h"
#include "pack/pack_report.h"
#include "pack/volume_sink.h"

// Any name other than --volume-size is handled as --volume-naming.
bool ParseVolumeOption(const std::string& name, const char* inlineValue, int argc, char** argv,
                       int& index, CreateOptions& options) {
    std::string value;
    if (inlineValue != nullptr) {
        value = inlineValue;
    } else if (index + 1 < argc) {
        // The next argument is taken as the value even when it looks like another option.
        value = argv[++index];
    } else {
        PackError("%s needs a value", name.c_str());
        return false;
    }
    if (name == "--volume-size") {
        if (!ParseVolumeSize(value, options.volumeSize)) {
            PackError("--volume-size takes a size of at least %u bytes, with k, m or g for KiB, "
                      "MiB or GiB, not '%s'", (unsigned)MIN_VOLUME_SIZE, value.c_str());
            return false;
        }
        return true;
    }
    if (value == "part") {
        options.partNaming = true;
    } else if (value == "ext") {
        options.partNaming = false;
    } else {
        PackError("--volume-naming takes part or ext, not '%s'", value.c_str());
        return false;
    }
    // Recorded so that CheckVolumeOptions can tell an explicit naming apart from the default.
    options.volumeNamingGiven = true;
    return true;
}

bool CheckVolumeOptions(const CreateOptions& options) {
    // ParseVolumeSize never yields 0 (its minimum is MIN_VOLUME_SIZE), so 0 here means no
    // --volume-size was given.
    if (options.volumeNamingGiven && options.volumeSize == 0) {
        PackError("--volume-naming needs --volume-size");
        return false;
    }
    return true;
}
