// Wildcard matching of names against masks, and the selection of archive entries by masks
// (a mask naming a folder selects everything under it).
#include <string.h>

#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/platform_internal.h"

namespace {

// Only single-byte characters come here. MatchFrom compares multibyte characters byte for byte, so
// those never match across case.
bool SameChar(uint8_t a, uint8_t b) {
    return a == b || UpperAnsiByte(a) == UpperAnsiByte(b);
}

// Recursion depth is bounded by the number of '*' in the mask (at most a path's length).
bool MatchFrom(const char* mask, const char* name) {
    for (;;) {
        uint8_t m = (uint8_t)*mask;
        uint8_t c = (uint8_t)*name;
        if (m == 0)
            return c == 0;
        // '?' takes one whole character, so a multibyte character counts as one.
        if (m == '?') {
            if (c == 0)
                return false;
            mask++;
            name = NextChar(name);
            continue;
        }
        if (m == '*') {
            const char* rest = mask + 1;
            // A trailing '*' or '*.*' takes whatever is left, so '*.*' also matches a name without
            // a dot.
            if (*rest == 0 || strcmp(rest, ".*") == 0)
                return true;
            if (*rest == '.') {
                const char* dot = FindCharMB(name, '.');
                // The dot found is the name's first: '*.' matches 'abc' and 'abc.' but not 'a.b'.
                if (strcmp(rest, ".") == 0)
                    return dot == nullptr || dot[1] == 0;
                if (dot != nullptr) {
                    name = dot;
                    // When the extension in the mask is plain and the name has one dot, the
                    // extensions are compared directly, so '*.txt' matches 'a.TXT'. Otherwise the
                    // search below starts at that dot.
                    if (!ContainsWildcards(rest, nullptr) && FindCharMB(dot + 1, '.') == nullptr)
                        return CompareNoCase(rest + 1, dot + 1) == 0;
                }
            }
            // '*' tries every later start, the current one first, so it can also match nothing.
            for (; *name != 0; name = NextChar(name))
                if (MatchFrom(rest, name))
                    return true;
            return false;
        }
        if (c != 0) {
            size_t maskStep = (size_t)(NextChar(mask) - mask);
            size_t nameStep = (size_t)(NextChar(name) - name);
            bool equal = maskStep == nameStep &&
                         (maskStep == 1 ? SameChar(m, c) : memcmp(mask, name, maskStep) == 0);
            if (equal) {
                mask += maskStep;
                name += nameStep;
                continue;
            }
        }
        // A dot left in the mask once the name has ended is skipped, so 'abc.' matches 'abc'.
        if (m == '.' && c == 0)
            return MatchFrom(mask + 1, name);
        return false;
    }
}

bool StartsWithNoCase(const char* text, const char* prefix) {
    // The length test keeps a text shorter than the prefix from matching.
    return CompareNoCaseN(text, prefix, strlen(prefix)) == 0 && strlen(text) >= strlen(prefix);
}

}  // namespace

bool WildcardMatch(const char* mask, const char* name) {
    return MatchFrom(mask, name);
}

bool MaskMatches(const char* maskPath, const char* namePath) {
    // Both separators mean the same; compare copies with one of them.
    char mask[PATH_BUFFER_SIZE];
    char name[PATH_BUFFER_SIZE];
    CopyBounded(mask, maskPath, sizeof(mask));
    CopyBounded(name, namePath, sizeof(name));
    ForwardToBackSlashes(mask, nullptr, 0);
    ForwardToBackSlashes(name, nullptr, 0);

    size_t maskLength = strlen(mask);
    // A mask that is the whole path, or its leading folders, selects everything below. 'docs'
    // takes 'docs' and 'docs\a.txt' but not 'docsx'.
    if (StartsWithNoCase(name, mask)) {
        char next = name[maskLength];
        if (next == 0 || next == '\\')
            return true;
    }
    char maskFolder[PATH_BUFFER_SIZE];
    char nameFolder[PATH_BUFFER_SIZE];
    CopyFolderPart(mask, maskFolder, sizeof(maskFolder));
    CopyFolderPart(name, nameFolder, sizeof(nameFolder));
    if (CompareNoCase(mask, nameFolder) == 0)
        return true;
    // MatchFrom treats '\' as an ordinary character, so here '*' can span folders.
    if (ContainsWildcards(maskFolder, nullptr))
        return WildcardMatch(mask, name);
    if (ContainsWildcards(mask, nullptr)) {
        // With a wildcard only in the name part, the entry's folder must begin with the mask's, so
        // deeper folders match too. A mask without a folder matches in any folder.
        if (maskFolder[0] != 0 && !StartsWithNoCase(nameFolder, maskFolder))
            return false;
    } else if (CompareNoCase(maskFolder, nameFolder) != 0) {
        return false;
    }
    const char* namePart = NamePart(name);
    // This test is reached only past the folder tests above, and those select such names too.
    if (StartsWithNoCase(namePart, EXCLUDED_NAME_PREFIX))
        return false;
    return WildcardMatch(NamePart(mask), namePart);
}
