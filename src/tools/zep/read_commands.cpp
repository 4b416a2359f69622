// zep extract, test and list. Extraction runs the module's own driver with the console front
// end: the destination becomes the current folder and the selected entries land there.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "archive/archive_reader.h"
#include "archive/volume.h"
#include "crypt/key_setup.h"
#include "extract/extraction.h"
#include "pack/crypt_password.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/shown_text.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "platform/wipe.h"
#include "sfx/console/archive_listing.h"
#include "sfx/console/console_front_end.h"
#include "run/error_reporter.h"
#include "run/messages.h"
#include "run/run_notes.h"
#include "run/run_state.h"
#include "sfx/settings.h"
#include "sfx/stop_requests.h"
#include "tools/zep/commands.h"
#include "tools/zep/read_arguments.h"

namespace {

const char PASSWORD_HINT[] = "give it with --password-file FILE or --password PW";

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
// would look like success, so zep says what is wrong: exit code 6 when the file cannot be
// opened, 2 when it is not an archive. Both messages name the file.
bool CheckIsArchive(const char* path) {
    ExtractOptions options;
    ArchiveReader reader(&options);
    reader.reportErrors = false;
    if (!reader.OpenExisting(path, nullptr)) {
        int reason = errno;
        fprintf(stderr, "zep: ");
        fprintf(stderr, MessageText(MSG_CANNOT_OPEN), path);
        fprintf(stderr, ": %s\n", strerror(reason));
        RaiseExitCode(EXITCODE_NO_ARCHIVE);
        return false;
    }
    if (!reader.CheckArchive(true)) {
        if (gRun.cancelState == CANCEL_NONE)
            fprintf(stderr, "zep: %s: %s\n", path, MessageText(MSG_BAD_ARCHIVE));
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

// Members the user named that selected no entry of the whole set of volumes: each is said,
// and the run ends with the warning code, as the entries that were found are done. A run that
// stopped or never read the entries (no archive, no password) has already said why instead.
void ReportUnmatchedMembers(const std::vector<const char*>& members, const std::vector<uint8_t>& hits,
                            const char* archive) {
    int32_t code = gRun.exitCode;
    if (gRun.cancelState != CANCEL_NONE || PasswordWasUnavailable() || code == EXITCODE_STOPPED ||
        code == EXITCODE_NO_ARCHIVE || code == EXITCODE_NO_MEMORY || code == EXITCODE_BREAK)
        return;
    for (size_t i = 0; i < members.size() && i < hits.size(); i++) {
        if (hits[i] != 0)
            continue;
        std::vector<char> shown(strlen(members[i]) * 4 + 1);
        EscapeControlChars(members[i], shown.data(), shown.size());
        fprintf(stderr, "zep: %s: not found in %s\n", shown.data(), archive);
        RaiseExitCode(EXITCODE_MINOR);
    }
}

int FinishRun() {
    ForgetPasswords();
    ClearKeyCache();
    ReportKeptFiles("zep: ", "--overwrite replaces them");
    // Nobody was there to type it: an error of the run, not a stop by the user.
    int32_t& code = gRun.exitCode;
    if (PasswordWasUnavailable() && (code == EXITCODE_DONE || code == EXITCODE_MINOR || code == EXITCODE_BREAK))
        code = EXITCODE_STOPPED;
    if (gRun.exitCode == EXITCODE_DONE && gRun.cancelState != CANCEL_NONE)
        RaiseExitCode(EXITCODE_BREAK);
    // A listing or log that did not reach its reader is a failed run.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "zep: cannot write the output: %s\n", strerror(errno != 0 ? errno : EIO));
        RaiseExitCode(EXITCODE_STOPPED);
    }
    return gRun.exitCode;
}

ConsoleFrontEnd* StartFrontEnd(bool quiet) {
    static ConsoleFrontEnd frontEnd("zep: ", quiet);
    frontEnd.passwordHint = PASSWORD_HINT;
    SetFrontEnd(&frontEnd);
    return &frontEnd;
}

}  // namespace

int RunExtract(int argc, char** argv, bool testOnly) {
    ReadArguments args;
    int status = ParseReadArguments(argc, argv, testOnly ? READ_TEST : READ_EXTRACT, &args);
    if (status != 0 || args.helpShown)
        return status;

    ConsoleFrontEnd* frontEnd = StartFrontEnd(args.quiet || testOnly);
    frontEnd->showProgressBar = !args.quiet && IsTerminal(STREAM_ERROR);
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
            fprintf(stderr, "zep: cannot create folder %s: %s\n", args.outputDir, strerror(errno));
            RaiseExitCode(EXITCODE_NO_CREATE);
            return FinishRun();
        }
    }
    ExtractOptions options;
    options.verifyOnly = testOnly;
    if (args.members.empty())
        options.masks.AddString("*", nullptr);
    for (const char* member : args.members)
        options.masks.AddString(member, nullptr);
    std::vector<uint8_t> hits(args.members.size(), 0);
    options.maskHits = hits.empty() ? nullptr : hits.data();
    options.archiveNames.AddString(gSettings.moduleFileName, nullptr);
    options.restoreSecurity = args.restoreSecurity;
    options.setModificationTime = true;
    options.setCreationTime = true;
    options.setAccessTime = true;
    options.keepSpecialModes = args.keepSpecialModes;
    RunExtractionWithOptions(options);
    ReportUnmatchedMembers(args.members, hits, args.archive);
    int code = FinishRun();
    if (testOnly && code == EXITCODE_DONE && !args.quiet)
        printf("All OK\n");
    return code;
}

int RunList(int argc, char** argv) {
    ReadArguments args;
    int status = ParseReadArguments(argc, argv, READ_LIST, &args);
    if (status != 0 || args.helpShown)
        return status;
    StartFrontEnd(true);
    status = TakePassword(args);
    if (status != 0)
        return status;

    if (!CheckIsArchive(args.archive))
        return FinishRun();
    char archivePath[PATH_BUFFER_SIZE];
    snprintf(archivePath, sizeof archivePath, "%s", args.archive);
    StartFromFirstVolume(archivePath, sizeof archivePath);
    if (args.script) {
        if (!PrintArchiveScript(archivePath)) {
            fprintf(stderr, "zep: %s holds no install script\n", archivePath);
            RaiseExitCode(EXITCODE_MINOR);
        }
        return FinishRun();
    }
    ListOptions options;
    options.json = args.json;
    options.quiet = args.quiet;
    StringList masks;
    for (const char* member : args.members)
        masks.AddString(member, nullptr);
    options.masks = &masks;
    std::vector<uint8_t> hits(args.members.size(), 0);
    options.maskHits = &hits;
    ListArchive(archivePath, options);
    ReportUnmatchedMembers(args.members, hits, args.archive);
    return FinishRun();
}
