// The Shortcut command: which special folder, which target and arguments, which link name.
// The link itself is written by the system's own writer (a shell link on Windows, a desktop
// entry on Linux).
#include <string.h>

#include "platform/charset.h"
#include "platform/paths.h"
#include "sfx/install_actions.h"
#include "sfx/install_shortcut.h"
#include "sfx/install_system.h"
#include "sfx/settings.h"

namespace {

// Adds a backslash only to a non-empty path that does not already end in a separator and still has
// room for it and the terminator. ShortcutLinkPath converts it with ToNativeSeparators afterwards.
// An empty folder path stays empty, so the link path then comes out relative.
void AppendSeparator(char* path, size_t capacity) {
    size_t length = strlen(path);
    if (length > 0 && !IsSeparator((uint8_t)*LastCharOf(path)) && length + 1 < capacity) {
        path[length] = '\\';
        path[length + 1] = 0;
    }
}

// The length check keeps capacity - length from wrapping when the path already fills the buffer;
// text that does not fit is cut by CopyBounded.
void Append(char* path, size_t capacity, const char* text) {
    size_t length = strlen(path);
    if (length < capacity)
        CopyBounded(path + length, text, capacity - length);
}

}  // namespace

int ShortcutFolderOf(const char* field) {
    // Only the first character counts, with case folded: "programs" gives FOLDER_PROGRAMS, while
    // "Startup" begins with 'S' and so gives the start menu, not FOLDER_STARTUP.
    switch (UpperChar((uint8_t)field[0])) {
    case 'P':
        return FOLDER_PROGRAMS;
    case 'S':
        return FOLDER_START_MENU;
    case 'T':
        return FOLDER_STARTUP;
    default:
        return FOLDER_DESKTOP;
    }
}

void SplitShortcutTarget(const char* field, bool slashStartsArguments, char* target, char* arguments) {
    arguments[0] = 0;
    // The arguments are everything after the closing quote, a leading blank included. Without a
    // closing quote the whole rest is the target and there are no arguments.
    if (field[0] == '"') {
        CopyBounded(target, field + 1, PATH_CAPACITY);
        char* closing = target[0] != 0 ? FindCharMB(NextChar(target), '"') : nullptr;
        if (closing != nullptr) {
            CopyBounded(arguments, closing + 1, PATH_CAPACITY);
            *closing = 0;
        }
        return;
    }
    CopyBounded(target, field, PATH_CAPACITY);
    if (PathExists(target, nullptr))
        return;
    // The longest leading part that exists is the program; what follows it the arguments.
    char* cut = nullptr;
    // Each blank (or '/') ends a candidate in turn: the string is cut there for the existence
    // check and restored afterwards. Later hits overwrite earlier ones, so the longest existing
    // prefix wins. E.g. "C:\My App\run.exe -x", where only "C:\My App\run.exe" exists, gives that
    // target and the arguments "-x". When no prefix exists, the whole field stays the target.
    for (char* p = target; *p != 0; p = NextChar(p)) {
        char c = *p;
        if (c != ' ' && !(slashStartsArguments && c == '/'))
            continue;
        *p = 0;
        if (PathExists(target, nullptr)) {
            cut = p;
            if (c == '/') {
                arguments[0] = '/';
                CopyBounded(arguments + 1, p + 1, PATH_CAPACITY - 1);
            } else {
                const char* rest = p + 1;
                while (*rest == ' ')
                    rest++;
                CopyBounded(arguments, rest, PATH_CAPACITY);
            }
        }
        *p = c;
    }
    if (cut != nullptr)
        *cut = 0;
}

void ShortcutLinkPath(const char* folderPath, const char* group, const char* name, char* linkPath, char* announce) {
    CopyBounded(linkPath, folderPath, PATH_CAPACITY);
    AppendSeparator(linkPath, PATH_CAPACITY);
    if (group[0] != 0) {
        Append(linkPath, PATH_CAPACITY, group);
        AppendSeparator(linkPath, PATH_CAPACITY);
    }
    CopyBounded(announce, linkPath, PATH_CAPACITY);
    Append(linkPath, PATH_CAPACITY, NamePart(name));
    // E.g. the name "Readme" gives "...\Readme.lnk" on Windows and "setup.exe" gives
    // "setup.exe.lnk"; a name already ending in the extension is kept as it is.
    if (!ExtensionEquals(linkPath, SHORTCUT_EXTENSION)) {
        Append(linkPath, PATH_CAPACITY, ".");
        Append(linkPath, PATH_CAPACITY, SHORTCUT_EXTENSION);
    }
    ToNativeSeparators(linkPath);
    ToNativeSeparators(announce);
}

void CreateShortcut(const char* const* fields) {
    int folder = ShortcutFolderOf(fields[0]);
    char target[PATH_CAPACITY];
    char arguments[PATH_CAPACITY];
    SplitShortcutTarget(fields[1], SLASH_STARTS_PARAMETERS, target, arguments);
    char fullTarget[PATH_CAPACITY];
    ExpandFullPath(target, fullTarget);

    char folderPath[PATH_CAPACITY];
    SpecialFolderPath(folder, folderPath, sizeof folderPath);
    // The desktop's autostart folder is read flat: a group folder there would never start.
    const char* group = !SLASH_STARTS_PARAMETERS && folder == FOLDER_STARTUP ? "" : fields[2];
    char linkPath[PATH_CAPACITY];
    char announce[PATH_CAPACITY];
    // Field 4 names the link; when it is empty, the last component of the target field 1 names it.
    ShortcutLinkPath(folderPath, group, fields[4][0] != 0 ? fields[4] : fields[1], linkPath, announce);
    CreateFolderChain(linkPath, nullptr, true);
    // Empty description and icon fields, and empty arguments, are passed as null.
    WriteShellLink(fullTarget, linkPath, fields[3][0] != 0 ? fields[3] : nullptr,
                   arguments[0] != 0 ? arguments : nullptr, fields[5][0] != 0 ? fields[5] : nullptr);
    if (announce[0] != 0)
        AnnounceFolder(announce);
}
