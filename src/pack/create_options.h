// The command line of zep create: ARCHIVE PATH... and its options, parsed into one record.
// Options not yet supported by this build are refused by name.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "archive/format.h"
#include "pack/crypt_password.h"
#include "pack/entry_encoder.h"
#include "pack/exclude_globs.h"
#include "pack/module_identity.h"

struct CreateOptions {
    std::string archive;
    std::vector<std::string> paths;
    PackMethodChoice method = CHOICE_AUTO;
    int level = DEFAULT_PACK_LEVEL;
    int ppmOrder = 0;          // --ppm-order; 0: by level
    int ppmMegabytes = 0;      // --ppm-memory; 0: by level
    bool solid = true;
    std::string baseDir;       // -C DIR
    ExcludeList excludes;
    std::string scriptFile;    // stored as the archive comment
    bool sfx = false;
    std::string sfxModule;     // empty: the default module
    std::string translationsFile;  // --translations: texts for the Windows module's dialogs
    ModuleIdentity identity;   // --icon, --picture, --version-info, --elevation
    bool quiet = false;
    bool helpShown = false;
    bool followLinks = false;  // --follow-links: a symbolic link is stored as what it points to
    bool force = false;        // --force: the output may replace a file that is not ours
    PackPassword password;     // set: file data is encrypted
    bool encryptHeaders = false;
    int cryptVersion = UNPACK_VERSION_29;  // 36: the later key hashing mode
    uint64_t volumeSize = 0;   // 0: one file; else the largest size of each volume
    bool partNaming = true;    // volumes name.part1.ext, name.part2.zep...; else name.z00...
    bool volumeNamingGiven = false;
};

// Parses argv (what follows "zep create"). Returns CREATE_OK when the command should run or
// help was shown (helpShown), or CREATE_USAGE with the reason printed.
int ParseCreateOptions(int argc, char** argv, CreateOptions& options);
void PrintCreateUsage();
