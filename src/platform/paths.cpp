// Splitting paths into folder, name and extension, drive and UNC roots, version suffixes,
// checking and repairing names, and creating a chain of folders. Independent of the system;
// the name-based system calls live in the back ends.
#include "platform/paths.h"

#include <string.h>

#include "platform/charset.h"

const char EXCLUDED_NAME_PREFIX[] = "__zep_";

bool IsSeparator(int c) {
    return c == '\\' || c == '/';
}

bool IsDriveColon(int c) {
    return c == ':';
}

// Only a separator that is a whole single-byte character counts, so a '\' trail byte inside a
// double-byte character is not taken for one. For example, "C:\a\b.txt" gives "b.txt" and "C:b"
// gives "b".
const char* NamePart(const char* path) {
    const char* afterSeparator = nullptr;
    for (const char* p = path; *p != 0; p = NextChar(p))
        if (IsSeparator((uint8_t)*p) && NextChar(p) == p + 1)
            afterSeparator = p + 1;
    if (afterSeparator != nullptr)
        return afterSeparator;
    if (path[0] != 0 && NextChar(path) == path + 1 && IsDriveColon(path[1]))
        return path + 2;
    return path;
}

char* NamePart(char* path) {
    return const_cast<char*>(NamePart(static_cast<const char*>(path)));
}

// UTF-16 needs no character stepping, so this scans back from the end for the last separator.
const wchar16* NamePart(const wchar16* path) {
    size_t length = WideLength(path);
    for (size_t i = length; i > 0; i--)
        if (IsSeparator(path[i - 1]))
            return path + i;
    if (path[0] != 0 && IsDriveColon(path[1]))
        return path + 2;
    return path;
}

wchar16* NamePart(wchar16* path) {
    return const_cast<wchar16*>(NamePart(static_cast<const wchar16*>(path)));
}

// The string is stepped by NextChar, so for a multi-byte last character this returns its lead byte
// rather than its final byte.
const char* LastCharOf(const char* path) {
    const char* last = path;
    for (const char* p = path; *p != 0; p = NextChar(p))
        last = p;
    return last;
}

char* LastCharOf(char* path) {
    return const_cast<char*>(LastCharOf(static_cast<const char*>(path)));
}

// The length is the distance to the name part, so "a\b\c.txt" copies "a\b\". A buffer of size 0 is
// left untouched.
void CopyFolderPart(const char* path, char* buffer, size_t size) {
    if (size == 0)
        return;
    size_t length = (size_t)(NamePart(path) - path);
    if (length > size - 1)
        length = size - 1;
    memmove(buffer, path, length);
    buffer[length] = 0;
}

// For example, "C:\a\b" becomes "C:\a", while "C:\b" becomes "C:\" and "\b" becomes "\", keeping
// the root separator. A path without a separator before its name part, such as "b" or "C:b", is
// cut at the name, giving "" or "C:".
void TrimToFolder(char* path) {
    char* name = NamePart(path);
    if (name > path && IsSeparator((uint8_t)name[-1])) {
        char* separator = name - 1;
        bool isRoot = separator == path || (separator == path + 2 && IsDriveColon(path[1]));
        *(isRoot ? name : separator) = 0;
    } else {
        *name = 0;
    }
}

const char* FindExtension(const char* path) {
    return FindLastCharMB(NamePart(path), '.');
}

char* FindExtension(char* path) {
    return const_cast<char*>(FindExtension(static_cast<const char*>(path)));
}

bool ExtensionEquals(const char* path, const char* extension) {
    const char* dot = FindExtension(path);
    return dot != nullptr && CompareNoCase(dot + 1, extension) == 0;
}

bool ContainsWildcards(const char* name, const wchar16* wideName) {
    if (wideName != nullptr && wideName[0] != 0)
        return WideFindFirstOf(wideName, u"*?") != nullptr;
    if (name == nullptr)
        return false;
    return FindCharMB(name, '*') != nullptr || FindCharMB(name, '?') != nullptr;
}

bool StartsWithDrive(const char* path) {
    int c = UpperChar((uint8_t)path[0]);
    return c >= 'A' && c <= 'Z' && IsDriveColon(path[1]);
}

// For example, "\\srv\share\dir" gives "\\srv\share\", and "\\srv\share" without a trailing '\' is
// copied whole. "\\srv" has no share part and leaves the buffer empty. The copy is limited to
// PATH_BUFFER_SIZE.
void RootOfPath(const char* path, char* buffer) {
    buffer[0] = 0;
    if (StartsWithDrive(path)) {
        buffer[0] = path[0];
        buffer[1] = ':';
        buffer[2] = '\\';
        buffer[3] = 0;
        return;
    }
    if (path[0] != '\\' || path[1] != '\\')
        return;
    const char* serverEnd = FindCharMB(path + 2, '\\');
    if (serverEnd == nullptr)
        return;
    const char* shareEnd = FindCharMB(serverEnd + 1, '\\');
    size_t length = shareEnd != nullptr ? (size_t)(shareEnd + 1 - path) : strlen(path);
    CopyBounded(buffer, path, length + 1 < (size_t)PATH_BUFFER_SIZE ? length + 1 : PATH_BUFFER_SIZE);
}

// A separate destination must take the whole source and its terminator; otherwise it is emptied
// and nothing is converted.
char* ForwardToBackSlashes(char* source, char* destination, size_t destinationSize) {
    if (destination == nullptr)
        destination = source;
    if (destination != source) {
        if (destinationSize == 0)
            return destination;
        if (strlen(source) >= destinationSize) {
            destination[0] = 0;
            return destination;
        }
        strcpy(destination, source);
    }
    for (char* p = destination; *p != 0; p++)
        if (*p == '/')
            *p = '\\';
    return destination;
}

void ToNativeSeparators(char* path) {
#ifdef _WIN32
    ForwardToBackSlashes(path, nullptr, 0);
#else
    for (char* p = path; *p != 0; p++)
        if (*p == '\\')
            *p = '/';
#endif
}

// Digits are read up to the first non-digit, so "a.txt;12x" gives 12 and "a.txt;" gives 0. The
// wide name's number is used only when the narrow one gave 0, but the wide name is still cut when
// strip is set.
int SplitVersionSuffix(char* name, wchar16* wideName, bool strip) {
    int number = 0;
    char* semicolon = FindLastCharMB(name, ';');
    if (semicolon != nullptr) {
        for (const char* p = semicolon + 1; *p >= '0' && *p <= '9'; p++)
            number = number * 10 + (*p - '0');
        if (strip)
            *semicolon = 0;
    }
    if (wideName != nullptr) {
        wchar16* wideSemicolon = WideFindLastChar(wideName, u';');
        if (wideSemicolon != nullptr) {
            if (number == 0)
                number = (int)WideDecimalValue(wideSemicolon + 1);
            if (strip)
                *wideSemicolon = 0;
        }
    }
    return number;
}

// ---- name safety

namespace {

// Steps 2a and 2b of the reduction on either string type: drops a drive prefix or a UNC
// prefix, then a leading run of separators and dots up to its last separator.
template <typename Char>
const Char* SkipUnsafeLead(const Char* start, bool uncAfterDrive) {
    // The UNC prefix is dropped only when both a server and a share followed by '\' are present. A
    // trailing dot run without a separator, as in "..x", is kept.
    const Char* p = start;
    bool skippedDrive = false;
    if (p[0] != 0 && IsDriveColon(p[1])) {
        p += 2;
        skippedDrive = true;
    }
    if ((!skippedDrive || uncAfterDrive) && p[0] == '\\' && p[1] == '\\') {
        const Char* serverEnd = p + 2;
        while (*serverEnd != 0 && *serverEnd != '\\')
            serverEnd++;
        if (*serverEnd == '\\') {
            const Char* shareEnd = serverEnd + 1;
            while (*shareEnd != 0 && *shareEnd != '\\')
                shareEnd++;
            if (*shareEnd == '\\')
                p = shareEnd + 1;
        }
    }
    const Char* afterLastSeparator = p;
    for (const Char* q = p; *q != 0 && (IsSeparator(*q) || *q == '.'); q++)
        if (IsSeparator(*q))
            afterLastSeparator = q + 1;
    return afterLastSeparator;
}

// The first loop starts after the last "\..\" or "/../" anywhere in the path, so "a/../../b" gives
// "b". The loop then repeats because one skip can uncover another prefix: "\C:\x" first drops "\",
// which reveals "C:\x", and then drops "C:\" to leave "x". A lone ".." that remains is skipped,
// giving an empty name.
template <typename Char>
const Char* SafeRemainder(const Char* path, bool uncAfterDrive) {
    const Char* start = path;
    for (const Char* p = path; p[0] != 0; p++)
        if (IsSeparator(p[0]) && p[1] == '.' && p[2] == '.' && p[3] != 0 && IsSeparator(p[3]))
            start = p + 4;
    for (;;) {
        const Char* next = SkipUnsafeLead(start, uncAfterDrive);
        if (next == start)
            break;
        start = next;
    }
    if (start[0] == '.' && start[1] == '.' && start[2] == 0)
        start += 2;
    return start;
}

}  // namespace

// memmove is used because output may overlap path.
const char* StripUnsafePrefix(const char* path, char* output) {
    // Byte-wise on purpose: the bytes tested are ASCII, and in UTF-8 or a double-byte code
    // page a trail byte is never '.' or ':'; a '\' trail byte only makes the result shorter.
    const char* start = SafeRemainder(path, false);
    if (output == nullptr)
        return start;
    size_t length = strlen(start);
    if (length > (size_t)PATH_BUFFER_SIZE - 1)
        length = PATH_BUFFER_SIZE - 1;
    memmove(output, start, length);
    output[length] = 0;
    return output;
}

// Unlike the narrow form, this one also drops a UNC prefix that follows a drive, as in
// "C:\\srv\share\x".
const wchar16* StripUnsafePrefix(const wchar16* path, wchar16* output) {
    const wchar16* start = SafeRemainder(path, true);
    if (output == nullptr)
        return start;
    size_t length = WideLength(start);
    if (length > (size_t)PATH_BUFFER_SIZE - 1)
        length = PATH_BUFFER_SIZE - 1;
    memmove(output, start, length * sizeof(wchar16));
    output[length] = 0;
    return output;
}

namespace {

// Control characters below 32 and ?*<>|" are refused.
bool IsRefusedChar(uint8_t c) {
    return c < 32 || strchr("?*<>|\"", c) != nullptr;
}

}  // namespace

// The position counts characters, not bytes, so a ':' is allowed only as the first or second
// character, as in "C:". Anything else refused includes a space directly before a separator, as
// well as an empty name.
bool IsAcceptableName(const char* path) {
    if (path[0] == 0)
        return false;
    int position = 0;
    for (const char* p = path; *p != 0; p = NextChar(p), position++) {
        uint8_t c = (uint8_t)*p;
        if (NextChar(p) != p + 1)
            continue;  // a multi-byte character is never one of the refused ones
        if (IsRefusedChar(c))
            return false;
        if (IsDriveColon(c) && position >= 2)
            return false;
        if (c == ' ' && IsSeparator((uint8_t)p[1]))
            return false;
    }
    return true;
}

// This applies the same tests as IsAcceptableName and replaces each offending byte in place with
// '_'. An empty name stays empty.
void RepairName(char* path) {
    int position = 0;
    for (char* p = path; *p != 0; p = NextChar(p), position++) {
        uint8_t c = (uint8_t)*p;
        if (NextChar(p) != p + 1)
            continue;
        if (IsRefusedChar(c) || (IsDriveColon(c) && position >= 2) ||
            (c == ' ' && IsSeparator((uint8_t)p[1])))
            *p = '_';
    }
}

// ---- folders

bool IsFolderAttribute(uint32_t attributes) {
    // INVALID_FILE_ATTRIBUTES has every bit set, including the directory bit, so it must be
    // excluded first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ResetAttributes(const char* name, const wchar16* wideName) {
    return WriteAttributes(name, wideName, 0);
}

namespace {

bool IsChainSeparator(int c) {
#ifdef _WIN32
    return c == '\\';
#else
    return c == '\\' || c == '/';  // '\' is turned into '/' at the system boundary
#endif
}

}  // namespace

// At each separator, the part before it is created as a folder: "a\b\c" creates "a", then "a\b",
// then "c" as the whole path. With skipLast, "a\b\f" creates only "a" and "a\b". Once the narrow
// path is used up, the narrow prefix is converted from the wide one.
bool CreateFolderChain(const char* path, const wchar16* widePath, bool skipLast) {
    bool useWide = widePath != nullptr && widePath[0] != 0;
    bool result = true;
    char narrowPrefix[PATH_BUFFER_SIZE];
    wchar16 widePrefix[PATH_BUFFER_SIZE];
    const char* np = path;
    bool narrowDone = *np == 0;
    for (int i = 0; i < PATH_BUFFER_SIZE; i++) {
        int c = useWide ? widePath[i] : (narrowDone ? 0 : (uint8_t)*np);
        if (c == 0)
            break;
        if (IsChainSeparator(c) && (useWide || NextChar(np) == np + 1)) {
            if (useWide) {
                memcpy(widePrefix, widePath, (size_t)i * sizeof(wchar16));
                widePrefix[i] = 0;
            }
            if (!narrowDone) {
                size_t length = (size_t)(np - path);
                memcpy(narrowPrefix, path, length);
                narrowPrefix[length] = 0;
            } else {
                WideToAnsi(widePrefix, narrowPrefix, sizeof(narrowPrefix));
            }
            if (CreateFolder(narrowPrefix, useWide ? widePrefix : nullptr, 0) != 0)
                result = false;
        }
        if (!narrowDone) {
            np = NextChar(np);
            // Stepping stops at the terminator or at 1023 bytes, so a prefix copied into
            // narrowPrefix always fits with its terminator.
            narrowDone = *np == 0 || np - path >= PATH_BUFFER_SIZE - 1;
        }
    }
    bool endsWithSeparator;
    if (useWide) {
        size_t length = WideLength(widePath);
        endsWithSeparator = length > 0 && IsSeparator(widePath[length - 1]);
    } else {
        endsWithSeparator = path[0] != 0 && IsSeparator((uint8_t)*LastCharOf(path));
    }
    // A trailing separator means the loop already created the last folder. Without this check it
    // would be attempted twice and reported as failed.
    if (!skipLast && !endsWithSeparator) {
        if (CreateFolder(path, useWide ? widePath : nullptr, 0) != 0)
            result = false;
    }
    return result;
}
