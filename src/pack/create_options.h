// The command line of zep create: ARCHIVE PATH... and its options, parsed into one record.
// Options not yet supported by this build are refused by name.
#pragma once
#include <string>
#include <vector>

#include "pack/entry_encoder.h"
#include "pack/exclude_globs.h"

struct CreateOptions {
    std::string archive;
    std::vector<std::string> paths;
    PackMethodChoice method = CHOICE_AUTO;
    int level = DEFAULT_PACK_LEVEL;
    bool solid = false;
    std::string baseDir;       // -C DIR
    ExcludeList excludes;
    std::string scriptFile;    // stored as the archive comment
    bool sfx = false;
    std::string sfxModule;     // empty: the default module
    bool quiet = false;
    bool helpShown = false;
};

// Parses argv (what follows "zep create"). Returns CREATE_OK when the command should run or
// help was shown (helpShown), or CREATE_USAGE with the reason printed.
int ParseCreateOptions(int argc, char** argv, CreateOptions& options);
void PrintCreateUsage();
