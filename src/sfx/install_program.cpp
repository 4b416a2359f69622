// Setup and Presetup programs: the value is split into program and parameters the way setup
// scripts have always been written for Windows, the -sp switch replaces the parameters, and the
// run waits for presetup programs (and for every program of a temporary-folder install; on
// Linux for every program, which runs in the user's terminal and whose failure is the install's).
#include "sfx/install_program.h"

#include <string.h>

#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/process_status.h"
#include "platform/system.h"
#include "sfx/install_actions.h"
#include "run/run_notes.h"
#include "sfx/settings.h"

namespace {

// Longer values would not leave room for the appended ".exe" and the full path.
const size_t COMMAND_LINE_LIMIT = 1014;
// A document opened by another program needs time to be read before the next step (which
// may remove the temporary folder it lies in).
const uint32_t DOCUMENT_PAUSE_TEMP_MS = 7000;
const uint32_t DOCUMENT_PAUSE_PRESETUP_MS = 200;
const uint32_t DOCUMENT_PAUSE_SETUP_MS = 1000;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

void SplitProgramCommand(const char* commandLine, bool slashStartsParameters, ProgramLaunch& launch) {
    char work[PATH_CAPACITY];
    CopyBounded(work, commandLine, sizeof work);
    size_t length = strlen(work);
    size_t fileEnd = length;
    launch.hasParameters = false;
    launch.parameters[0] = 0;
    size_t i = 0;
    while (i < length) {
        size_t next = (size_t)(NextChar(work + i) - work);
        if (work[i] == '"') {
            char* closing = FindCharMB(work + i + 1, '"');
            if (closing != nullptr) {
                // The closing quote ends the file part: it is scanned next as a blank.
                *closing = ' ';
                i = (size_t)(closing - work);
                continue;
            }
        } else if (work[i] == ' ') {
            fileEnd = i;
            CopyBounded(launch.parameters, work + i + 1, sizeof launch.parameters);
            launch.hasParameters = true;
            break;
        } else if (slashStartsParameters && work[next] == '/') {
            fileEnd = next;
            CopyBounded(launch.parameters, work + next, sizeof launch.parameters);
            launch.hasParameters = true;
            break;
        }
        i = next;
    }
    work[fileEnd] = 0;
    CopyBounded(launch.commandStart, work, sizeof launch.commandStart);
    CopyBounded(launch.file, work[0] == '"' ? work + 1 : work, sizeof launch.file);
}

int SplitArguments(const char* text, char* storage, size_t capacity, const char** arguments, int maxCount) {
    size_t used = 0;
    int count = 0;
    const char* p = text;
    while (count < maxCount) {
        while (IsBlank(*p))
            p++;
        if (*p == 0)
            break;
        if (used + 1 >= capacity)
            break;
        char* argument = storage + used;
        bool quoted = false;
        while (*p != 0 && (quoted || !IsBlank(*p))) {
            size_t backslashes = 0;
            while (p[backslashes] == '\\')
                backslashes++;
            size_t literal = backslashes;
            if (p[backslashes] == '"')
                literal = backslashes / 2;
            for (size_t k = 0; k < literal && used + 1 < capacity; k++)
                storage[used++] = '\\';
            p += backslashes;
            if (*p == '"') {
                if (backslashes % 2 == 1) {
                    if (used + 1 < capacity)
                        storage[used++] = '"';
                } else if (quoted && p[1] == '"') {
                    if (used + 1 < capacity)
                        storage[used++] = '"';
                    p++;
                } else {
                    quoted = !quoted;
                }
                p++;
            } else if (backslashes == 0) {
                if (used + 1 < capacity)
                    storage[used++] = *p;
                p++;
            }
        }
        storage[used++] = 0;
        arguments[count++] = argument;
    }
    return count;
}

void RunProgram(const char* commandLine, bool isPresetup) {
    if (strlen(commandLine) >= COMMAND_LINE_LIMIT)
        return;
    ProgramLaunch launch;
    SplitProgramCommand(commandLine, SLASH_STARTS_PARAMETERS, launch);
    if (gSettings.setupParams[0] != 0) {
        CopyBounded(launch.parameters, gSettings.setupParams, sizeof launch.parameters);
        launch.hasParameters = true;
    }
    launch.installVerb = ExtensionEquals(launch.file, "inf");
    launch.document = false;
    if (PathExists(launch.file, nullptr)) {
        ExpandFullPath(launch.file, launch.file);
    } else if (isPresetup) {
        // A presetup program runs before anything is extracted: it must be there already.
        strcat(launch.file, ".exe");
        if (!PathExists(launch.file, nullptr))
            return;
        ExpandFullPath(launch.file, launch.file);
    }

    intptr_t process = NO_PROCESS;
    if (!LaunchProgram(launch, &process))
        return;
    bool hidden = false;
#ifndef _WIN32
    if (!launch.document) {
        NoteProgramStatus(launch.file, WaitForProcessStatus(process));
        return;
    }
#endif
    if (gSettings.tempMode || isPresetup) {
        hidden = HideMainWindow();
        WaitForProgram(process);
    }
    CloseProcess(process);
    if (launch.document) {
        if (gSettings.tempMode && !isPresetup)
            SleepMs(DOCUMENT_PAUSE_TEMP_MS);
        else
            SleepMs(isPresetup ? DOCUMENT_PAUSE_PRESETUP_MS : DOCUMENT_PAUSE_SETUP_MS);
    }
    if (hidden)
        ShowMainWindow();
}
