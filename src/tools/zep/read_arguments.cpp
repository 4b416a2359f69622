// Parsing the command lines of the reading commands, and their help texts.
#include "tools/zep/read_arguments.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/platform_types.h"
#include "tools/zep/commands.h"

namespace {

// These are printed as they stand by --help, so the option names and exit codes they list describe
// the parser below and the codes the commands return.
const char EXTRACT_HELP[] =
    "usage: zep extract ARCHIVE [MEMBER...] [options]\n"
    "  MEMBER                      names or wildcards of the entries to extract (default all);\n"
    "                              a folder's name takes what it holds\n"
    "  -o, --output DIR            extract into DIR (made when missing; default: here)\n"
    "  -p, --password PW           the password of encrypted entries (seen by anyone who\n"
    "                              lists processes; prefer --password-file)\n"
    "  --password-file F           the password on F's first line\n"
    "  --overwrite                 replace existing files without asking\n"
    "  --keep                      keep existing files without asking\n"
    "  --keep-special-modes        restore setuid, setgid and sticky bits too\n"
    "  --restore-security          apply stored Windows security descriptors (Windows only)\n"
    "  -q, --quiet                 no list of the files extracted\n"
    "Without a terminal, existing files are kept and reported. Exit codes: 0 done, 1 warning\n"
    "(as for a MEMBER that matches no entry), 2 error, 3 damaged data or wrong password,\n"
    "5 write error, 6 cannot open the archive, 9 cannot create a file, 255 stopped,\n"
    "64 command-line error.\n";

const char TEST_HELP[] =
    "usage: zep test ARCHIVE [MEMBER...] [options]\n"
    "  MEMBER                      names or wildcards of the entries to test (default all)\n"
    "  -p, --password PW           the password of encrypted entries (seen by anyone who\n"
    "                              lists processes; prefer --password-file)\n"
    "  --password-file F           the password on F's first line\n"
    "  -q, --quiet                 no \"All OK\" line\n"
    "Decodes and checks every entry; nothing is written. Exit codes as for extract\n"
    "(1 when a MEMBER matches no entry).\n";

const char LIST_HELP[] =
    "usage: zep list ARCHIVE [MEMBER...] [options]\n"
    "  MEMBER                      names or wildcards of the entries to list (default all)\n"
    "  -p, --password PW           the password of encrypted names\n"
    "  --password-file F           the password on F's first line\n"
    "  --script                    print the install script instead\n"
    "  --json                      one JSON array of the entries, for tools\n"
    "  -q, --quiet                 the entries only: no heading, totals or legend\n"
    "Columns: mode (POSIX) or attributes (D folder, R read-only, H hidden, S system,\n"
    "A archive), size, packed size, ratio, time, CRC-32, method, name. Method: store, lz\n"
    "or ppm, with the filters an LZ entry's start announces (lz+x86: x86 code; delta,\n"
    "audio, rgb: tables, sound, pictures); packed: encrypted, or continuing a solid\n"
    "stream, so known only by decoding the entries before it.\n"
    "Exit code 1 when a MEMBER matches no entry (each such name is reported).\n";

// Builds "zep: TEXT DETAIL"; with a null detail the space is left out too. For example, ("missing
// folder after", "-o") prints "zep: missing folder after -o". Always returns 64, so callers can
// return its result directly.
int UsageError(const char* text, const char* detail) {
    fprintf(stderr, "zep: %s%s%s\n", text, detail ? " " : "", detail ? detail : "");
    return EXIT_USAGE;
}

}  // namespace

// Options and names may be mixed in any order: the first non-option word is the archive and each
// later one is a member. A repeated option keeps its last value.
int ParseReadArguments(int argc, char** argv, ReadCommand command, ReadArguments* args) {
    bool optionsDone = false;
    bool extract = command == READ_EXTRACT;
    bool list = command == READ_LIST;
    for (int i = 0; i < argc; i++) {
        const char* a = argv[i];
        // A word is positional after "--", when it does not start with '-', or when it is a lone
        // "-". An empty word is accepted as the archive but rejected as a member.
        if (optionsDone || a[0] != '-' || a[1] == 0) {
            if (args->archive == nullptr)
                args->archive = a;
            else if (a[0] == 0)
                return UsageError("an empty member name selects nothing;", "give a name or a wildcard");
            else
                args->members.push_back(a);
            continue;
        }
        // "--name=value" is the same as "--name value".
        std::string name = a;
        const char* inlineValue = nullptr;
        const char* eq = strncmp(a, "--", 2) == 0 ? strchr(a, '=') : nullptr;
        if (eq != nullptr) {
            name.assign(a, (size_t)(eq - a));
            inlineValue = eq + 1;
        }
        // An inline value wins. Otherwise the next word is consumed by advancing the loop's index,
        // so it is never read again as the archive or a member. It fails only when the line ends
        // first.
        auto takeValue = [&](const char** value, const char* what) {
            if (inlineValue != nullptr) {
                *value = inlineValue;
                return true;
            }
            if (++i >= argc)
                return false;
            *value = argv[i];
            (void)what;
            return true;
        };
        // Used only to reject "=value" on flags. For list, "--output=x" gives "this option takes
        // no value" rather than "unknown option", because -o takes a value only for extract.
        bool takesValue = (extract && (name == "-o" || name == "--output")) || name == "-p" || name == "--password" ||
                          name == "--password-file";
        if (inlineValue != nullptr && !takesValue)
            return UsageError("this option takes no value:", a);
        // "--=x" never gets here: its name is "--", which takes no value, so it fails above.
        if (name == "--") {
            optionsDone = true;
        } else if (name == "--help" || name == "-h") {
            fputs(extract ? EXTRACT_HELP : list ? LIST_HELP : TEST_HELP, stdout);
            args->helpShown = true;
            return 0;
        } else if (extract && (name == "-o" || name == "--output")) {
            if (!takeValue(&args->outputDir, "folder"))
                return UsageError("missing folder after", a);
        } else if (name == "--password" || name == "-p") {
            if (!takeValue(&args->password, "password"))
                return UsageError("missing password after", a);
        } else if (name == "--password-file") {
            if (!takeValue(&args->passwordFile, "file"))
                return UsageError("missing file after", a);
        } else if (extract && name == "--restore-security") {
            args->restoreSecurity = true;
        } else if (extract && name == "--overwrite") {
            args->overwrite = true;
        } else if (extract && name == "--keep") {
            args->keep = true;
        } else if (extract && name == "--keep-special-modes") {
            args->keepSpecialModes = true;
        } else if (list && name == "--script") {
            args->script = true;
        } else if (list && name == "--json") {
            args->json = true;
        } else if (name == "--quiet" || name == "-q") {
            args->quiet = true;
        } else {
            fprintf(stderr, "zep: unknown option %s (zep %s --help lists them)\n", a,
                    extract ? "extract" : list ? "list" : "test");
            return EXIT_USAGE;
        }
    }
    // The conflicts are checked after the whole line is read, so "--keep ARCHIVE --overwrite"
    // fails the same as the reverse order.
    if (args->archive == nullptr)
        return UsageError("no archive given", nullptr);
    if (args->overwrite && args->keep)
        return UsageError("--overwrite and --keep exclude each other", nullptr);
    if (args->script && args->json)
        return UsageError("--script and --json exclude each other", nullptr);
    if (args->password != nullptr && args->passwordFile != nullptr)
        return UsageError("--password and --password-file exclude each other", nullptr);
    // Only a password given on the command line is measured here; it must be shorter than
    // PASSWORD_CAPACITY. A password from --password-file is not checked by this parser.
    if (args->password != nullptr && strlen(args->password) >= (size_t)PASSWORD_CAPACITY)
        return UsageError("password longer than 127 characters", nullptr);
    return 0;
}
