// zep extract, test and list. Extraction runs the module's own driver with the console front
// end: the destination becomes the current folder and every entry of the archive lands there.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/archive_reader.h"
#include "archive/volume.h"
#include "crypt/key_setup.h"
#include "extract/extraction.h"
#include "pack/crypt_password.h"
#include "platform/wipe.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/shown_text.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "platform/wipe.h"
#include "run/error_reporter.h"
#include "run/messages.h"
#include "sfx/console/console_front_end.h"
#include "sfx/settings.h"
#include "sfx/stop_requests.h"
#include "tools/zep/commands.h"

namespace {

struct ReadArguments {
    const char* archive = nullptr;
    const char* outputDir = nullptr;
    const char* password = nullptr;
    const char* passwordFile = nullptr;
    bool overwrite = false;
    bool restoreSecurity = false;
    bool keep = false;
    bool quiet = false;
};

int UsageError(const char* text, const char* detail) {
    fprintf(stderr, "zep: %s%s%s\n", text, detail ? " " : "", detail ? detail : "");
    return EXIT_USAGE;
}

// Options may stand before or after the archive; "--" ends them.
int ParseReadArguments(int argc, char** argv, bool allowOutput, ReadArguments* args) {
    bool optionsDone = false;
    for (int i = 0; i < argc; i++) {
        const char* a = argv[i];
        if (!optionsDone && a[0] == '-' && a[1] != 0) {
            if (strcmp(a, "--") == 0) {
                optionsDone = true;
            } else if (allowOutput && (strcmp(a, "-o") == 0 || strcmp(a, "--output") == 0)) {
                if (++i >= argc)
                    return UsageError("missing folder after", a);
                args->outputDir = argv[i];
            } else if (strcmp(a, "--password") == 0 || strcmp(a, "-p") == 0) {
                if (++i >= argc)
                    return UsageError("missing password after", a);
                args->password = argv[i];
            } else if (strcmp(a, "--password-file") == 0) {
                if (++i >= argc)
                    return UsageError("missing file after", a);
                args->passwordFile = argv[i];
            } else if (allowOutput && strcmp(a, "--restore-security") == 0) {
                args->restoreSecurity = true;
            } else if (allowOutput && strcmp(a, "--overwrite") == 0) {
                args->overwrite = true;
            } else if (allowOutput && strcmp(a, "--keep") == 0) {
                args->keep = true;
            } else if (strcmp(a, "--quiet") == 0 || strcmp(a, "-q") == 0) {
                args->quiet = true;
            } else {
                return UsageError("unknown option", a);
            }
        } else if (args->archive == nullptr) {
            args->archive = a;
        } else {
            return UsageError("unexpected argument", a);
        }
    }
    if (args->archive == nullptr)
        return UsageError("no archive given", nullptr);
    if (args->overwrite && args->keep)
        return UsageError("--overwrite and --keep exclude each other", nullptr);
    if (args->password != nullptr && args->passwordFile != nullptr)
        return UsageError("--password and --password-file exclude each other", nullptr);
    if (args->password != nullptr && strlen(args->password) >= (size_t)PASSWORD_CAPACITY)
        return UsageError("password longer than 127 characters", nullptr);
    return 0;
}

// The password for the run, from the command line (then wiped in argv, which only shortens
// its exposure in the process list) or from the first line of a file.
int TakePassword(ReadArguments& args) {
    if (args.passwordFile != nullptr) {
        PackPassword password;
        const char* problem = nullptr;
        if (!password.ReadFromFile(args.passwordFile, &problem)) {
            fprintf(stderr, "zep: the password file %s %s\n", args.passwordFile, problem);
            return EXIT_USAGE;
        }
        CopyBounded(gRun.passwordArg, password.Text(), sizeof gRun.passwordArg);
    } else if (args.password != nullptr) {
        CopyBounded(gRun.passwordArg, args.password, sizeof gRun.passwordArg);
        HideArgument(const_cast<char*>(args.password));
    }
    return 0;
}

// The module passes over a file that holds no archive without a word; on the command line that
// would look like success, so zep says what is wrong: 109 and exit code 6 when the file cannot be
// opened, 120 and exit code 2 when it is not an archive.
bool CheckIsArchive(const char* path) {
    ExtractOptions options;
    ArchiveReader reader(&options);
    if (!reader.OpenExisting(path, nullptr)) {
        ReportCannotOpen(nullptr, path);
        RaiseExitCode(EXITCODE_NO_ARCHIVE);
        return false;
    }
    if (!reader.CheckArchive(true)) {
        ReportMessage(path, MessageText(MSG_BAD_ARCHIVE));
        RaiseExitCode(EXITCODE_STOPPED);
        return false;
    }
    return true;
}

// Handed a later volume of a set, the tools start from the first one, as extracting from the
// middle would silently leave out the entries that began earlier.
void StartFromFirstVolume(char* path, size_t capacity) {
    ExtractOptions options;
    ArchiveReader reader(&options);
    if (!reader.OpenExisting(path, nullptr) || !reader.CheckArchive(true))
        return;
    if ((reader.main.flags & MAIN_VOLUME) == 0)
        return;
    char first[PATH_BUFFER_SIZE];
    if (!FindFirstVolumeName(path, (reader.main.flags & MAIN_PART_NUMBERING) != 0, first, sizeof first))
        return;
    if (strcmp(first, path) == 0)
        return;
    fprintf(stderr, "zep: %s is a later volume of a set; starting with %s\n", path, first);
    snprintf(path, capacity, "%s", first);
}

int FinishRun() {
    ForgetPasswords();
    ClearKeyCache();
    if (gRun.exitCode == EXITCODE_DONE && gRun.cancelState != CANCEL_NONE)
        RaiseExitCode(EXITCODE_BREAK);
    fflush(stdout);
    return gRun.exitCode;
}

}  // namespace

int RunExtract(int argc, char** argv, bool testOnly) {
    ReadArguments args;
    int status = ParseReadArguments(argc, argv, !testOnly, &args);
    if (status != 0)
        return status;

    static ConsoleFrontEnd frontEnd("zep: ", args.quiet || testOnly);
    frontEnd.showProgressBar = !args.quiet && IsTerminal(STREAM_ERROR);
    SetFrontEnd(&frontEnd);
    CatchRunStopRequests("zep: ");

    status = TakePassword(args);
    if (status != 0)
        return status;
    gRun.alwaysOverwrite = args.overwrite;
    gRun.neverOverwrite = args.keep;
    gSettings.silentLevel = 1;
    gSettings.silentFromCommandLine = true;
    // The driver works in the destination folder, so the archive's path must not depend on
    // the current one.
    ExpandFullPath(args.archive, gSettings.moduleFileName);

    if (!CheckIsArchive(gSettings.moduleFileName))
        return FinishRun();
    StartFromFirstVolume(gSettings.moduleFileName, sizeof gSettings.moduleFileName);
    if (!testOnly && args.outputDir != nullptr) {
        CreateFolderChain(args.outputDir, nullptr, false);
        if (!SetCurrentFolder(args.outputDir)) {
            ReportMessage(nullptr, MessageText(MSG_CANNOT_CREATE_FOLDER), args.outputDir);
            RaiseExitCode(EXITCODE_NO_CREATE);
            return FinishRun();
        }
    }
    RunExtraction(gSettings.moduleFileName, testOnly, args.restoreSecurity);
    int code = FinishRun();
    if (testOnly && code == EXITCODE_DONE && !args.quiet)
        printf("All OK\n");
    return code;
}

namespace {

// Names as the user's terminal shows them: the Unicode name when there is one, else the
// archived narrow name in the OEM code page.
// Control characters are escaped: a name must not be able to drive the terminal.
void DisplayName(const EntryHeader& entry, char* buffer, size_t capacity) {
    char name[PATH_BUFFER_SIZE * 3];
    if (entry.wideName[0] == 0 || !WideToAnsi(entry.wideName, name, sizeof name))
        OemToAnsi(entry.name, name, sizeof name);
    EscapeControlChars(name, buffer, capacity);
}

}  // namespace

int RunList(int argc, char** argv) {
    ReadArguments args;
    int status = ParseReadArguments(argc, argv, false, &args);
    if (status != 0)
        return status;
    static ConsoleFrontEnd frontEnd("zep: ", true);
    SetFrontEnd(&frontEnd);
    status = TakePassword(args);
    if (status != 0)
        return status;

    if (!CheckIsArchive(args.archive))
        return FinishRun();
    char archivePath[PATH_BUFFER_SIZE];
    snprintf(archivePath, sizeof archivePath, "%s", args.archive);
    StartFromFirstVolume(archivePath, sizeof archivePath);
    ExtractOptions options;
    ArchiveReader reader(&options);
    if (!reader.OpenArchive(archivePath, nullptr)) {
        RaiseExitCode(EXITCODE_STOPPED);
        return FinishRun();
    }
    if (reader.hasComment)
        printf("Archive %s (with a comment)\n", archivePath);
    printf("%12s %12s  %-16s  %-8s %s\n", "Size", "Packed", "Modified", "Method", "Name");
    int64_t totalSize = 0, totalPacked = 0;
    int count = 0;
    while (reader.IsOpen() && reader.ReadBlockHeader() > 0) {
        if (reader.currentBlockType == END_BLOCK) {
            // Another volume follows: list its entries too.
            if ((reader.end.flags & END_NEXT_VOLUME) == 0 || !SwitchToNextVolume(reader, nullptr))
                break;
            reader.Seek(FILE_BEGIN, reader.blockPos);
            continue;
        }
        if (reader.currentBlockType == FILE_BLOCK && reader.file.HasFlag(ENTRY_CONTINUED_FROM_PREV)) {
            // The rest of an entry listed in an earlier volume.
            totalPacked += reader.file.packSize;
        } else if (reader.currentBlockType == FILE_BLOCK) {
            const EntryHeader& e = reader.file;
            char name[PATH_BUFFER_SIZE * 12];
            DisplayName(e, name, sizeof name);
            const FileDateTime& t = e.modified;
            char when[32];
            snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d", (int)t.year, (int)t.month, (int)t.day,
                     (int)t.hour, (int)t.minute);
            const char* method = reader.IsDirectory() ? "folder" : e.method == 0x30 ? "store" : "packed";
            printf("%12lld %12lld  %-16s  %-8s %s%s%s\n", (long long)e.unpSize, (long long)e.packSize, when, method,
                   name, reader.IsDirectory() ? "/" : "", e.HasFlag(ENTRY_ENCRYPTED) ? " *" : "");
            if (!reader.IsDirectory()) {
                totalSize += e.unpSize;
                count++;
            }
            totalPacked += e.packSize;
        }
        reader.SkipToNextBlock();
    }
    printf("%12lld %12lld  %d file%s\n", (long long)totalSize, (long long)totalPacked, count, count == 1 ? "" : "s");
    return FinishRun();
}
