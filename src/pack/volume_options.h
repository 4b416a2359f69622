// The volume options of zep create: --volume-size SIZE[k|m|g] and --volume-naming part|ext,
// parsed into CreateOptions.
#pragma once
#include <string>

struct CreateOptions;

// Handles one of the options above; name is the option without any "=value", inlineValue its
// value when it came as "--name=value" (else null), index the position of the option in argv,
// moved on when the value is the next argument. False with the reason printed.
bool ParseVolumeOption(const std::string& name, const char* inlineValue, int argc, char** argv,
                       int& index, CreateOptions& options);
// After every option: false with the reason printed when the volume options do not go together.
bool CheckVolumeOptions(const CreateOptions& options);
