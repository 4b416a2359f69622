// Console questions follow the dialogs' choices: the same answers, typed as letters. Without a
// terminal on stdin nothing is asked: existing files are kept (and reported as kept), a missing
// password is an error that says how to give one, a missing volume ends the set.
#include "sfx/console/console_front_end.h"

#include <stdio.h>
#include <string.h>

#include "platform/shown_text.h"
#include "platform/terminal.h"
#include "run/error_reporter.h"
#include "run/run_notes.h"
#include "run/run_state.h"

namespace {

// Room for a log line of 1023 bytes with every one escaped.
const size_t SHOWN_CAPACITY = 4 * 1024 + 1;

// A stop request (Ctrl-C) interrupts the read: the run ends on the cancel path then, deleting
// the file being written, rather than taking the interruption for an answer.
bool ReadAnswer(char* buffer, int capacity, bool echo) {
    bool ok = ReadTerminalLine(buffer, capacity, echo);
    if (!ok && StopRequested())
        AbortRun(EXITCODE_BREAK);
    return ok;
}

}  // namespace

ConsoleFrontEnd::ConsoleFrontEnd(const char* prefix, bool quiet)
    : quiet(quiet), showProgressBar(false), passwordHint(nullptr), prefix(prefix), lastPercent(-1),
      progressShown(false) {
    SetFileStartDeferred(true);
}

bool ConsoleFrontEnd::Interactive() const {
    return IsTerminal(STREAM_INPUT) && IsTerminal(STREAM_ERROR);
}

void ConsoleFrontEnd::ClearProgress() {
    if (progressShown) {
        fputs("\r\033[K", stderr);
        progressShown = false;
        lastPercent = -1;
    }
}

void ConsoleFrontEnd::LogLine(bool isError, const char* text) {
    ClearProgress();
    // Log lines carry archived names.
    static char shown[SHOWN_CAPACITY];
    EscapeControlChars(text, shown, sizeof shown);
    if (isError) {
        fflush(stdout);
        fprintf(stderr, "%s%s\n", prefix, shown);
    } else if (!quiet) {
        fprintf(stdout, "%s\n", shown);
        fflush(stdout);
    }
}

void ConsoleFrontEnd::ShowProgress(int percent) {
    if (!showProgressBar || percent == lastPercent)
        return;
    lastPercent = percent;
    char bar[41];
    int filled = percent * 40 / 100;
    for (int i = 0; i < 40; i++)
        bar[i] = i < filled ? '#' : '.';
    bar[40] = 0;
    fprintf(stderr, "\r[%s] %3d%%", bar, percent);
    fflush(stderr);
    progressShown = true;
}

bool ConsoleFrontEnd::AskPassword(int kind, const char* name, char* answer, int capacity) {
    if (!Interactive()) {
        if (!PasswordWasUnavailable()) {
            ClearProgress();
            fflush(stdout);
            fprintf(stderr, "%s%s needs a password and there is no terminal to ask on%s%s\n", prefix, name,
                    passwordHint != nullptr ? ": " : "", passwordHint != nullptr ? passwordHint : "");
        }
        NotePasswordUnavailable();
        return false;
    }
    ClearProgress();
    char shown[SHOWN_CAPACITY];
    EscapeControlChars(name, shown, sizeof shown);
    fprintf(stderr, kind == PASSWORD_ARCHIVE ? "Password for the archive %s: " : "Password for %s: ", shown);
    fflush(stderr);
    bool ok = ReadAnswer(answer, capacity, false);
    return ok && answer[0] != 0;
}

bool ConsoleFrontEnd::AskNextVolume(char* path, int capacity) {
    if (!Interactive())
        return false;
    ClearProgress();
    fprintf(stderr, "Insert or name the next volume [%s] (empty: use it, '-': cancel): ", path);
    fflush(stderr);
    char line[1024];
    if (!ReadAnswer(line, sizeof line, true) || strcmp(line, "-") == 0)
        return false;
    if (line[0] != 0)
        snprintf(path, (size_t)capacity, "%s", line);
    return true;
}

char ConsoleFrontEnd::AskReplace(char* name, int capacity, uint32_t newSize, uint32_t) {
    if (!Interactive())
        return 'N';
    ClearProgress();
    for (;;) {
        char shown[SHOWN_CAPACITY];
        EscapeControlChars(name, shown, sizeof shown);
        fprintf(stderr, "%s exists. Replace with the archived file (%u bytes)?\n"
                        "[y]es, [n]o, [A]ll, [N]one, [r]ename, [q]uit: ", shown, newSize);
        fflush(stderr);
        char line[64];
        if (!ReadAnswer(line, sizeof line, true))
            return 'N';
        switch (line[0]) {
        case 'y': return 'Y';
        case 'n': return 'N';
        case 'A': return 'A';
        case 'N': return 'L';
        case 'q': return 'C';
        case 'r': {
            fprintf(stderr, "New name: ");
            fflush(stderr);
            char newName[1024];
            if (ReadAnswer(newName, sizeof newName, true) && newName[0] != 0) {
                snprintf(name, (size_t)capacity, "%s", newName);
                return 'R';
            }
            break;
        }
        default:
            break;
        }
    }
}

bool ConsoleFrontEnd::ConfirmWriteRetry(const char* message) {
    // Without a retry the run stops and reports the failure itself: say it once.
    if (!Interactive())
        return false;
    ClearProgress();
    fprintf(stderr, "%s%s\n", prefix, message);
    fprintf(stderr, "Retry? [y/N]: ");
    fflush(stderr);
    char line[16];
    return ReadAnswer(line, sizeof line, true) && (line[0] == 'y' || line[0] == 'Y');
}

void ConsoleFrontEnd::ShowMessage(const char* caption, const char* text) {
    ClearProgress();
    (void)caption;
    // Summaries span lines; print each under the prefix.
    const char* p = text;
    while (*p != 0) {
        const char* end = strchr(p, '\n');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        fprintf(stderr, "%s%.*s\n", prefix, (int)n, p);
        p += n;
        if (*p == '\n')
            p++;
    }
}

void ConsoleFrontEnd::FinishFatal() {
    ClearProgress();
    fflush(stdout);
    fflush(stderr);
}

namespace {

bool ReadYes() {
    char line[16];
    return ReadAnswer(line, sizeof line, true) && (line[0] == 'y' || line[0] == 'Y');
}

}  // namespace

bool ConsoleFrontEnd::AskLicense(const char* caption, const char* text) {
    if (!Interactive())
        return false;
    ClearProgress();
    if (caption[0] != 0)
        fprintf(stderr, "%s\n\n", caption);
    fprintf(stderr, "%s\nDo you accept the license? [y/N]: ", text);
    fflush(stderr);
    return ReadYes();
}

bool ConsoleFrontEnd::AskYesNo(const char* title, const char* question) {
    if (!Interactive())
        return false;
    ClearProgress();
    if (title[0] != 0)
        fprintf(stderr, "%s\n", title);
    fprintf(stderr, "%s [y/N]: ", question);
    fflush(stderr);
    return ReadYes();
}
