// Parsing the command line of zep create. Value options take "--name VALUE" or
// "--name=VALUE"; "--" ends the options.
#include "pack/create_options.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pack/crypt_options.h"
#include "pack/pack_report.h"
#include "pack/ppm_entry_encoder.h"
#include "pack/sfx_module.h"
#include "pack/volume_options.h"

namespace {

const char USAGE[] =
    "usage: zep create ARCHIVE PATH... [options]\n"
    "  --method store|lz|ppm|auto  packing method (default auto)\n"
    "  --level 1..5                speed against size (default 3)\n"
    "  --solid                     pack files as one stream (the default)\n"
    "  --no-solid                  pack each file on its own: smaller ratio, but one damaged\n"
    "                              or wanted file does not need the files before it\n"
    "  --ppm-order N               PPM model order: 2..16, 19, 22 ... 64 (default by level)\n"
    "  --ppm-memory MB             PPM model memory, 1..256; extracting needs as much\n"
    "  -C DIR                      take PATHs relative to DIR\n"
    "  --exclude GLOB              leave out matching files and folders (repeatable)\n"
    "  --script FILE               store FILE as the installation script\n"
    "  --sfx [MODULE]              put a self-extracting module first: win32 (the default,\n"
    "                              32-bit Windows), win64 (64-bit Windows), linux, or the path\n"
    "                              of a module file (./win32 for a file of that name); named\n"
    "                              modules are found beside zep or in its build tree. MODULE\n"
    "                              must directly follow, or use --sfx=MODULE\n"
    "  --translations FILE         translated texts for the Windows module (needs --sfx)\n"
    "  --icon FILE.ico             the Windows installer's icon (needs --sfx)\n"
    "  --picture FILE.bmp          the picture on the Windows installer's start dialog\n"
    "  --version-info KEY=VALUE    a version field (repeatable): ProductName, CompanyName,\n"
    "                              FileDescription, FileVersion, ProductVersion,\n"
    "                              LegalCopyright, OriginalFilename\n"
    "  --elevation LEVEL           asInvoker (default), highestAvailable or\n"
    "                              requireAdministrator: what the Windows installer asks for\n"
    "  --password-file F           encrypt file data with the password on F's first line\n"
    "  --password PW               the same with PW (seen by anyone who lists processes)\n"
    "  --encrypt-headers           encrypt names and every other header too (needs a password)\n"
    "  --volume-size SIZE[k|m|g]   split into volumes of at most SIZE bytes (k = 1024)\n"
    "  --volume-naming part|ext    name.part1.ext, name.part2.zep... (default) or\n"
    "                              name.ext, name.z00, name.z01...\n"
    "  -L, --follow-links          store what symbolic links point to (else they are skipped)\n"
    "  --force                     replace an existing output that is not a Zep archive\n"
    "  --quiet                     no progress line\n";

// Splits "--name=value"; returns the name part.
std::string OptionName(const char* arg, const char** inlineValue) {
    // Only arguments that start with "--" are split, at their first '=': "--level=4" gives the
    // name "--level" and the value "4", and "--exclude=a=b" keeps "a=b" as the value. A short
    // option such as "-C=x" stays whole, so it reaches the final branch and is refused as unknown.
    const char* eq = strncmp(arg, "--", 2) == 0 ? strchr(arg, '=') : nullptr;
    *inlineValue = eq != nullptr ? eq + 1 : nullptr;
    return eq != nullptr ? std::string(arg, eq - arg) : std::string(arg);
}

// The match is exact and case-sensitive. For any other text the choice is left untouched and false
// is returned.
bool ParseMethod(const std::string& text, PackMethodChoice& choice) {
    if (text == "store")
        choice = CHOICE_STORE;
    else if (text == "lz")
        choice = CHOICE_LZ;
    else if (text == "ppm")
        choice = CHOICE_PPM;
    else if (text == "auto")
        choice = CHOICE_AUTO;
    else
        return false;
    return true;
}

// A decimal number in [low, high], for the PPM options.
bool ParsePpmOption(const std::string& name, const std::string& value, CreateOptions& options) {
    char* end = nullptr;
    // A value must begin with a digit, so "-3", "+3" and " 3" give n = -1 without calling strtol.
    // In that case end stays null, but the n < 0 test below fails first, so end is never read. For
    // "12x", strtol stops at 'x' and the check on *end refuses it.
    long n = value.empty() || value[0] < '0' || value[0] > '9' ? -1 : strtol(value.c_str(), &end, 10);
    bool isOrder = name == "--ppm-order";
    // The order goes through PpmOrderValid, which allows the gaps listed in the usage text. The
    // memory must lie in 1..PPM_MAX_MEGABYTES.
    if (n < 0 || *end != 0 || (isOrder ? !PpmOrderValid((int32_t)n) : n < 1 || n > (long)PPM_MAX_MEGABYTES)) {
        PackError(isOrder ? "--ppm-order takes 2 to 16, or 19, 22 ... 64 (steps of 3), not '%s'"
                          : "--ppm-memory takes 1 to 256 (MB), not '%s'",
                  value.c_str());
        return false;
    }
    (isOrder ? options.ppmOrder : options.ppmMegabytes) = (int)n;
    return true;
}

}  // namespace

// Help asked for with --help goes to stdout. The usage printed after a missing archive or missing
// paths goes to stderr instead.
void PrintCreateUsage() {
    fputs(USAGE, stdout);
}

int ParseCreateOptions(int argc, char** argv, CreateOptions& options) {
    std::vector<std::string> positional;
    bool optionsEnded = false;
    // The loop starts at 0 because argv already begins after "create". Value options move i
    // forward themselves, so a consumed value is never read again as an argument.
    for (int i = 0; i < argc; i++) {
        const char* arg = argv[i];
        // A lone "-" counts as a path. After "--", every argument is positional, even "--help".
        if (optionsEnded || arg[0] != '-' || arg[1] == 0) {
            positional.push_back(arg);
            continue;
        }
        const char* inlineValue;
        std::string name = OptionName(arg, &inlineValue);
        // The value of an option: inline, or the next argument.
        auto takeValue = [&](std::string& value) {
            if (inlineValue != nullptr) {
                value = inlineValue;
                return true;
            }
            if (i + 1 >= argc) {
                PackError("%s needs a value", name.c_str());
                return false;
            }
            value = argv[++i];
            return true;
        };
        std::string value;
        if (name == "--") {
            optionsEnded = true;
        } else if (name == "--help" || name == "-h") {
            PrintCreateUsage();
            options.helpShown = true;
            return CREATE_OK;
        } else if (name == "--method") {
            if (!takeValue(value))
                return CREATE_USAGE;
            if (!ParseMethod(value, options.method)) {
                PackError("unknown method '%s' (store, lz, ppm or auto)", value.c_str());
                return CREATE_USAGE;
            }
        } else if (name == "--level") {
            if (!takeValue(value))
                return CREATE_USAGE;
            // The value must be a single digit, so "05" and "10" are refused even where their
            // number would fit. For "4", the level becomes '4' - '0' = 4.
            if (value.size() != 1 || value[0] < '0' + MIN_PACK_LEVEL || value[0] > '0' + MAX_PACK_LEVEL) {
                PackError("--level takes 1 to 5, not '%s'", value.c_str());
                return CREATE_USAGE;
            }
            options.level = value[0] - '0';
        } else if (name == "--ppm-order" || name == "--ppm-memory") {
            if (!takeValue(value))
                return CREATE_USAGE;
            if (!ParsePpmOption(name, value, options))
                return CREATE_USAGE;
        } else if (name == "--solid") {
            options.solid = true;
        } else if (name == "--no-solid") {
            options.solid = false;
        } else if (name == "-C") {
            // "-C" never has an inline value, since only "--" options are split, so the folder is
            // always the next argument. An empty folder name is refused.
            if (!takeValue(options.baseDir))
                return CREATE_USAGE;
            if (options.baseDir.empty()) {
                PackError("-C needs a folder");
                return CREATE_USAGE;
            }
        } else if (name == "--exclude") {
            if (!takeValue(value))
                return CREATE_USAGE;
            // Each --exclude adds one more pattern, so the patterns add up.
            options.excludes.Add(value);
        } else if (name == "--script") {
            if (!takeValue(options.scriptFile))
                return CREATE_USAGE;
        } else if (name == "--sfx") {
            // Without a module argument, sfxModule stays empty, which later means the default
            // module.
            options.sfx = true;
            if (inlineValue != nullptr) {
                options.sfxModule = inlineValue;
            } else if (i + 1 < argc && argv[i + 1][0] != '-') {
                // The module is optional, so the next argument is taken for it only when it
                // is a program; an installer made earlier is not taken (it holds a marker).
                // A program too large to serve is taken, so that the error names the reason.
                std::vector<uint8_t> bytes;
                std::string problem;
                // A known module name is taken without touching the disk. Any other next argument
                // is loaded only to test it: a missing file or a non-module stays positional, as
                // an archive name or path. An argument that begins with '-' is never taken.
                ModuleCheck check = IsModuleName(argv[i + 1]) ? MODULE_OK : LoadModule(argv[i + 1], bytes, problem);
                if (check == MODULE_OK || check == MODULE_TOO_LARGE)
                    options.sfxModule = argv[++i];
            }
        } else if (name == "--translations") {
            if (!takeValue(options.translationsFile))
                return CREATE_USAGE;
            if (options.translationsFile.empty()) {
                PackError("--translations needs a file");
                return CREATE_USAGE;
            }
        } else if (IsIdentityOption(name)) {
            if (!takeValue(value) || !ParseIdentityOption(name, value, options.identity))
                return CREATE_USAGE;
        } else if (name == "--quiet" || name == "-q") {
            options.quiet = true;
        } else if (name == "--follow-links" || name == "-L") {
            options.followLinks = true;
        } else if (name == "--force" || name == "-f") {
            options.force = true;
        } else if (name == "--volume-size" || name == "--volume-naming") {
            // Volume and encryption options are parsed by their own helpers. A failure there ends
            // the parse with CREATE_USAGE.
            if (!ParseVolumeOption(name, inlineValue, argc, argv, i, options))
                return CREATE_USAGE;
        } else if (name == "--password" || name == "--password-file" || name == "--encrypt-headers" ||
                   name == "--crypt-version") {
            if (!ParseCryptOption(name, inlineValue, argc, argv, i, options))
                return CREATE_USAGE;
        } else {
            // The argument is printed whole, with any "=value" it carries.
            PackError("unknown option %s", arg);
            return CREATE_USAGE;
        }
    }
    // The cross-checks run after the loop, so the order of options does not matter. "--ppm-order 4
    // --method lz" and "--method lz --ppm-order 4" are both refused.
    if (!CheckVolumeOptions(options))
        return CREATE_USAGE;
    // The method defaults to auto, so the PPM options given alone pass this check.
    if ((options.ppmOrder != 0 || options.ppmMegabytes != 0) &&
        (options.method == CHOICE_STORE || options.method == CHOICE_LZ)) {
        PackError("--ppm-order and --ppm-memory need --method ppm or auto");
        return CREATE_USAGE;
    }
    if (!options.translationsFile.empty() && !options.sfx) {
        PackError("--translations needs --sfx: the texts are read by the self-extracting module");
        return CREATE_USAGE;
    }
    if (options.identity.Any() && !options.sfx) {
        PackError("--icon, --picture, --version-info and --elevation need --sfx: they describe the installer");
        return CREATE_USAGE;
    }
    // A password given after --encrypt-headers still counts, because this check runs once every
    // option has been read.
    if (options.encryptHeaders && !options.password.IsSet()) {
        PackError("--encrypt-headers needs --password-file or --password");
        return CREATE_USAGE;
    }
    // With no positional argument the error is "no archive named". With only one, it is "nothing
    // to pack".
    if (positional.size() < 2) {
        PackError(positional.empty() ? "no archive named" : "nothing to pack");
        fputs(USAGE, stderr);
        return CREATE_USAGE;
    }
    // The first positional argument is the archive wherever it stands among the options: in "zep
    // create -q a.zep dir", the archive is a.zep and the only path is dir.
    options.archive = positional[0];
    options.paths.assign(positional.begin() + 1, positional.end());
    return CREATE_OK;
}
