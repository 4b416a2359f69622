// The command lines of zep extract, test and list: options before or after the archive,
// "--name VALUE" or "--name=VALUE", member names or wildcards after the archive.
#pragma once
#include <vector>

enum ReadCommand { READ_EXTRACT, READ_TEST, READ_LIST };

struct ReadArguments {
    const char* archive = nullptr;
    std::vector<const char*> members;  // names or wildcards; empty: every entry
    const char* outputDir = nullptr;
    const char* password = nullptr;
    const char* passwordFile = nullptr;
    bool overwrite = false;
    bool keep = false;
    bool quiet = false;
    bool keepSpecialModes = false;
    bool restoreSecurity = false;  // extract: apply stored security descriptors
    bool script = false;    // list: the install script instead of the entries
    bool json = false;      // list: JSON for tools
    bool helpShown = false;
};

// Fills args from what follows the command's name. Returns 0 to go on (or after --help,
// with helpShown set), or 64 with the reason printed.
int ParseReadArguments(int argc, char** argv, ReadCommand command, ReadArguments* args);
