// The folder-by-folder walk below the destination: which components are checked, when a
// missing folder is made, and which result a link, a file or a failure gives.
#include "platform/below_walk.h"

namespace {

bool IsSeparator(wchar16 c) {
    return c == '\\' || c == '/';
}

bool IsDots(const wchar16* start, size_t length, size_t dots) {
    if (length != dots)
        return false;
    for (size_t i = 0; i < length; i++)
        if (start[i] != '.')
            return false;
    return true;
}

void CopyPrefix(const wchar16* path, size_t length, wchar16* output) {
    if (length >= (size_t)PATH_BUFFER_SIZE)
        length = PATH_BUFFER_SIZE - 1;
    for (size_t i = 0; i < length; i++)
        output[i] = path[i];
    output[length] = 0;
}

// Checks one folder of the walk; path is cut after it.
BelowResult WalkOne(const wchar16* path, bool create, ComponentOpener& opener) {
    ComponentKind kind = opener.OpenFolder(path);
    // A folder made by us is opened again the same way: a link planted in between is refused.
    if (kind == COMPONENT_MISSING && create && opener.MakeFolder(path))
        kind = opener.OpenFolder(path);
    if (kind == COMPONENT_FOLDER)
        return BELOW_DONE;
    return kind == COMPONENT_LINK ? BELOW_LINK : BELOW_FAILED;
}

}  // namespace

size_t UserChosenLength(const wchar16* path) {
    bool drive = path[0] != 0 && path[1] == ':';
    if (!drive && !IsSeparator(path[0]))
        return 0;
    size_t last = drive ? 2 : 1;
    for (size_t i = 0; path[i] != 0; i++)
        if (IsSeparator(path[i]))
            last = i + 1;
    return last;
}

BelowResult WalkFolders(wchar16* path, size_t start, bool create, ComponentOpener& opener,
                        size_t* lastStart, wchar16* linkName) {
    linkName[0] = 0;
    for (size_t i = start;; i++) {
        if (path[i] != 0 && !IsSeparator(path[i]))
            continue;
        size_t length = i - start;
        if (path[i] == 0) {
            *lastStart = start;
            return BELOW_DONE;
        }
        if (IsDots(path + start, length, 2))
            return BELOW_FAILED;
        if (length > 0 && !IsDots(path + start, length, 1)) {
            wchar16 keep = path[i];
            path[i] = 0;
            BelowResult result = WalkOne(path, create, opener);
            if (result == BELOW_LINK)
                CopyPrefix(path, i, linkName);
            path[i] = keep;
            if (result != BELOW_DONE)
                return result;
        }
        start = i + 1;
    }
}

BelowResult WalkToLastComponent(wchar16* path, bool create, ComponentOpener& opener,
                                size_t* lastStart, wchar16* linkName) {
    BelowResult result = WalkFolders(path, UserChosenLength(path), create, opener, lastStart, linkName);
    if (result != BELOW_DONE)
        return result;
    const wchar16* last = path + *lastStart;
    size_t length = 0;
    while (last[length] != 0)
        length++;
    bool usable = length > 0 && !IsDots(last, length, 1) && !IsDots(last, length, 2);
    return usable ? BELOW_DONE : BELOW_FAILED;
}
