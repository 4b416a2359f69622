// Existing output paths: the short-name alias fix and the replace loop, then creating the
// output file (or clearing a file out of a folder's way) with its parent folders.
#include "extract/existing_files.h"

#include <stdio.h>
#include <string.h>

#include "platform/below_destination.h"
#include "platform/charset.h"
#include "platform/dir_scan.h"
#include "platform/disk_file.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "run/error_reporter.h"
#include "run/front_end.h"
#include "run/messages.h"

namespace {

// The answer letters by position: 1 replace, 2 skip, 5 rename, 6 cancel ("to all" answers
// arrive as Y and N).
const char REPLACE_ANSWERS[] = "YN__RC";
// A front end that keeps giving no usable answer (its dialog cannot be shown) must not hold
// the run forever; after this many the file is skipped.
const int MAX_UNUSABLE_ANSWERS = 16;
// The interim names of the alias fix: rtmp0, rtmp123, ... below 10000.
const int TEMP_NAME_STEP = 123;
const int TEMP_NAME_LIMIT = 10000;

// path's folder part followed by name, cut to the buffer.
void ReplaceNamePart(const char* path, const char* name, char* buffer) {
    CopyFolderPart(path, buffer, PATH_BUFFER_SIZE);
    size_t used = strlen(buffer);
    CopyBounded(buffer + used, name, PATH_BUFFER_SIZE - used);
}

}  // namespace

bool FixShortNameClash(const char* path, const wchar16* widePath) {
    FoundEntry found;
    if (!FindOne(path, widePath, found) || found.name[0] == 0 || found.shortName[0] == 0)
        return false;
    // No separate alias, or the path names the file by its long name: a genuine clash.
    if (CompareNoCase(found.shortName, NamePart(found.name)) == 0)
        return false;
    if (CompareNoCase(NamePart(path), found.shortName) != 0)
        return false;

    char temp[PATH_BUFFER_SIZE];
    bool tempFree = false;
    for (int i = 0; i < TEMP_NAME_LIMIT && !tempFree; i += TEMP_NAME_STEP) {
        char tempName[32];
        snprintf(tempName, sizeof tempName, "rtmp%d", i);
        ReplaceNamePart(path, tempName, temp);
        tempFree = !PathExists(temp, nullptr);
    }
    if (!tempFree)
        return false;

    char longName[PATH_BUFFER_SIZE];
    ReplaceNamePart(path, NamePart(found.name), longName);
    if (!MoveByName(longName, temp))
        return false;
    // While the old alias is held by a placeholder, the file coming back gets a new one.
    DiskFile placeholder;
    bool placeholderMade = false;
    if (!PathExists(path, nullptr))
        placeholderMade = placeholder.CreateOutput(path, nullptr);
    MoveByName(temp, longName);
    if (placeholderMade) {
        placeholder.Close();
        placeholder.CloseAndDelete();
    }
    return true;
}

bool CreateOutputFile(DiskFile* file, char* path, wchar16* widePath, uint32_t dosTime,
                      int64_t unpSize, bool* declined) {
    *declined = false;
    if (file != nullptr) {
        // Most names are new: the file is made at once, without asking the disk about the name
        // first. Anything else (something there, a link on the way, a failure) takes the full
        // path below, which asks, reports and tries again as it always did.
        const wchar16* firstWide = widePath != nullptr && widePath[0] != 0 ? widePath : nullptr;
        char firstLink[PATH_BUFFER_SIZE];
        intptr_t made = INVALID_FILE_HANDLE;
        if (CreateNewFileBelow(path, firstWide, &made, firstLink) == BELOW_DONE) {
            file->AdoptOutputBelow(made, path, firstWide);
            return true;
        }
    }
    bool aliasTried = false;
    int unusableAnswers = 0;
    while (PathExists(path, widePath)) {
        if (!aliasTried) {
            aliasTried = true;
            if (FixShortNameClash(path, widePath))
                continue;
        }
        char answerName[PATH_BUFFER_SIZE];
        CopyBounded(answerName, path, sizeof answerName);
        char answer = AskReplace(answerName, (int)sizeof answerName, (uint32_t)unpSize, dosTime);
        answerName[sizeof answerName - 1] = 0;
        const char* position = answer != 0 ? strchr(REPLACE_ANSWERS, answer) : nullptr;
        int choice = position != nullptr ? (int)(position - REPLACE_ANSWERS) + 1 : 0;
        if (choice == 1)
            break;
        if (choice == 2) {
            *declined = true;
            return false;
        }
        if (choice == 5) {
            // A bare name stays in the entry's folder; a path replaces the whole path.
            if (NamePart(answerName) == answerName) {
                char renamed[PATH_BUFFER_SIZE];
                ReplaceNamePart(path, answerName, renamed);
                CopyBounded(path, renamed, PATH_BUFFER_SIZE);
            } else {
                CopyBounded(path, answerName, PATH_BUFFER_SIZE);
            }
            ToNativeSeparators(path);
            if (widePath != nullptr)
                widePath[0] = 0;
            continue;
        }
        if (choice == 6)
            AbortRun(EXITCODE_BREAK);
        if (++unusableAnswers >= MAX_UNUSABLE_ANSWERS) {
            *declined = true;
            return false;
        }
    }
    const wchar16* wide = widePath != nullptr && widePath[0] != 0 ? widePath : nullptr;
    char link[PATH_BUFFER_SIZE];
    BelowResult result;
    if (file == nullptr) {
        result = DeleteBelow(path, wide, link);
    } else {
        intptr_t created = INVALID_FILE_HANDLE;
        result = CreateFileBelow(path, wide, &created, link);
        if (result == BELOW_DONE)
            file->AdoptOutputBelow(created, path, wide);
    }
    if (result == BELOW_LINK)
        ReportLinkRefused(link);
    return result == BELOW_DONE;
}

void ReportLinkRefused(const char* link) {
    ReportMessage(nullptr, MessageText(MSG_LINK_NOT_FOLLOWED), link);
}
