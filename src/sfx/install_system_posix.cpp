// The install commands on Linux: programs are started directly (never through a shell) with
// their parameters split as Windows programs split them, files that cannot run are handed to
// the desktop's opener, and shortcuts become desktop entries in the usual folders.
#include <string.h>

#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/replace_file.h"
#include "platform/system.h"
#include "sfx/install_program.h"
#include "sfx/install_system.h"

namespace {

const char DOCUMENT_OPENER[] = "xdg-open";
const size_t ENTRY_CAPACITY = 4 * PATH_CAPACITY;

// Text builder for the desktop entry; output that does not fit is cut.
struct EntryText {
    char text[ENTRY_CAPACITY];
    size_t used = 0;
    void Put(char c) {
        if (used + 1 < ENTRY_CAPACITY)
            text[used++] = c;
        text[used] = 0;
    }
    void Put(const char* s) {
        while (*s != 0)
            Put(*s++);
    }
    // The escapes every string value of a desktop entry takes.
    void PutValue(const char* s) {
        for (; *s != 0; s++) {
            switch (*s) {
            case '\\': Put("\\\\"); break;
            case '\n': Put("\\n"); break;
            case '\r': Put("\\r"); break;
            case '\t': Put("\\t"); break;
            default: Put(*s); break;
            }
        }
    }
    void PutLine(const char* key, const char* value) {
        Put(key);
        Put('=');
        PutValue(value);
        Put('\n');
    }
};

// One Exec argument, quoted (quotes, backquotes, dollars and backslashes escaped inside) and
// with '%' doubled so that no field code is read into it. The result still takes the string
// escapes of PutValue.
void QuoteExecArgument(const char* argument, char* quoted, size_t capacity) {
    size_t used = 0;
    auto put = [&](char c) {
        if (used + 1 < capacity)
            quoted[used++] = c;
    };
    put('"');
    for (const char* p = argument; *p != 0; p++) {
        if (*p == '"' || *p == '`' || *p == '$' || *p == '\\')
            put('\\');
        if (*p == '%')
            put('%');
        put(*p);
    }
    put('"');
    quoted[used] = 0;
}

// path (PATH_CAPACITY bytes) receives variable, or home and fallback when the variable is not
// an absolute path.
void XdgFolder(const char* variable, const char* fallback, const char* tail, char* path, size_t capacity) {
    char base[PATH_CAPACITY];
    path[0] = 0;
    if (GetEnvironmentVar(variable, base, sizeof base) && base[0] == '/') {
        CopyBounded(path, base, capacity);
    } else {
        char home[PATH_CAPACITY];
        if (!GetEnvironmentVar("HOME", home, sizeof home) || home[0] != '/')
            return;
        size_t length = strlen(home);
        if (length > 1 && home[length - 1] == '/')
            home[length - 1] = 0;
        CopyBounded(path, home, capacity);
        size_t used = strlen(path);
        CopyBounded(path + used, fallback, capacity - used);
    }
    size_t used = strlen(path);
    if (tail[0] != 0 && used < capacity)
        CopyBounded(path + used, tail, capacity - used);
}

// Only files below the destination are ever made runnable.
bool IsInsideCurrentFolder(const char* fullPath) {
    char current[PATH_CAPACITY];
    if (!GetCurrentFolder(current, sizeof current))
        return false;
    size_t length = strlen(current);
    if (length > 0 && current[length - 1] == '/')
        length--;
    return strncmp(fullPath, current, length) == 0 && fullPath[length] == '/' && fullPath[length + 1] != 0;
}

}  // namespace

bool LaunchProgram(ProgramLaunch& launch, intptr_t* process) {
    static char storage[2 * PATH_CAPACITY];
    const char* arguments[MAX_PROGRAM_ARGUMENTS + 2];
    arguments[0] = launch.file;
    int count = 0;
    if (launch.hasParameters)
        count = SplitArguments(launch.parameters, storage, sizeof storage, arguments + 1, MAX_PROGRAM_ARGUMENTS);
    arguments[count + 1] = nullptr;
    if (StartProgram(arguments, process))
        return true;
    if (!PathExists(launch.file, nullptr))
        return false;
    // Archives keep no execute bits, so a program the install extracted cannot run as it is;
    // the script naming it as a setup program is what says that it is one.
    if (IsInsideCurrentFolder(launch.file) && SetRunnable(launch.file, true)) {
        if (StartProgram(arguments, process))
            return true;
        SetRunnable(launch.file, false);
    }
    // Not a program (a text, a page, a picture): the desktop opens it as a double-click would.
    const char* opener[] = {DOCUMENT_OPENER, launch.file, nullptr};
    launch.document = StartProgram(opener, process);
    return launch.document;
}

bool HideMainWindow() {
    return false;
}

void ShowMainWindow() {}

void WaitForProgram(intptr_t process) {
    WaitForProcessEnd(process);
}

void SpecialFolderPath(int folder, char* path, size_t capacity) {
    switch (folder) {
    case FOLDER_PROGRAMS:
    case FOLDER_START_MENU:
        XdgFolder("XDG_DATA_HOME", "/.local/share", "/applications", path, capacity);
        break;
    case FOLDER_STARTUP:
        XdgFolder("XDG_CONFIG_HOME", "/.config", "/autostart", path, capacity);
        break;
    default:
        XdgFolder("XDG_DESKTOP_DIR", "/Desktop", "", path, capacity);
        break;
    }
}

bool WriteShellLink(const char* target, const char* linkPath, const char* description,
                    const char* arguments, const char* icon) {
    static EntryText entry;
    entry.used = 0;
    entry.text[0] = 0;
    char name[PATH_CAPACITY];
    CopyBounded(name, NamePart(linkPath), sizeof name);
    char* extension = FindExtension(name);
    if (extension != nullptr && extension != name)
        *extension = 0;

    static char exec[ENTRY_CAPACITY];
    static char quoted[2 * PATH_CAPACITY + 2];
    QuoteExecArgument(target, quoted, sizeof quoted);
    CopyBounded(exec, quoted, sizeof exec);
    if (arguments != nullptr) {
        static char storage[2 * PATH_CAPACITY];
        const char* split[MAX_PROGRAM_ARGUMENTS];
        int count = SplitArguments(arguments, storage, sizeof storage, split, MAX_PROGRAM_ARGUMENTS);
        for (int i = 0; i < count; i++) {
            QuoteExecArgument(split[i], quoted, sizeof quoted);
            size_t used = strlen(exec);
            if (used + 1 + strlen(quoted) >= sizeof exec)
                break;
            exec[used] = ' ';
            CopyBounded(exec + used + 1, quoted, sizeof exec - used - 1);
        }
    }
    char folder[PATH_CAPACITY];
    CopyBounded(folder, target, sizeof folder);
    TrimToFolder(folder);

    entry.Put("[Desktop Entry]\nType=Application\n");
    entry.PutLine("Name", name);
    if (description != nullptr)
        entry.PutLine("Comment", description);
    entry.PutLine("Exec", exec);
    if (folder[0] != 0)
        entry.PutLine("Path", folder);
    if (icon != nullptr) {
        char iconPath[PATH_CAPACITY];
        ExpandFullPath(icon, iconPath);
        entry.PutLine("Icon", iconPath);
    }
    entry.Put("Terminal=false\n");

    // Desktops launch entries from the desktop folder only when they are marked runnable.
    return WriteFileReplacing(linkPath, entry.text, entry.used, true);
}

void AnnounceFolder(const char*) {
    // Desktops watch their folders themselves.
}
