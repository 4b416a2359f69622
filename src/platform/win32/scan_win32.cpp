// Win32 back end of the folder scan: FindFirstFile/FindNextFile in the wide form on the NT
// family and in the ANSI form elsewhere, with the entry's full path built from the pattern.
#include <windows.h>

#include "platform/charset.h"
#include "platform/dir_scan.h"
#include "platform/paths.h"
#include "platform/win32/win32_names.h"

namespace {

// Kept in findHandle while no search is open; each close compares against it first.
const intptr_t NO_SEARCH = -1;

void FillCommon(FoundEntry& entry, DWORD sizeHigh, DWORD sizeLow, DWORD attributes,
                const FILETIME& written, const FILETIME& created, const FILETIME& accessed, bool wide) {
    // Joins the two 32-bit halves: high 1 and low 5 give 4294967301.
    entry.size = (uint64_t)sizeHigh << 32 | sizeLow;
    entry.attributes = attributes;
    FromSystemFileTime(entry.modified, FromFileTimeStruct(written));
    FromSystemFileTime(entry.created, FromFileTimeStruct(created));
    FromSystemFileTime(entry.accessed, FromFileTimeStruct(accessed));
    // Derived from the modification time already turned local, so both forms agree.
    entry.dosTime = ToDosTime(entry.modified);
    // A plain ASCII name leaves wideName empty, so the wide copy is kept only for names with other
    // characters.
    if (wide ? IsPlainAscii(entry.wideName) : IsPlainAscii(entry.name))
        entry.wideName[0] = 0;
}

// One step of a search: a new one when handle is NO_SEARCH, else a continuation. Returns the
// search handle, or NO_SEARCH when nothing (more) was found.
intptr_t SearchStep(intptr_t handle, const char* pattern, const wchar16* widePattern, FoundEntry& entry) {
    // NT family: the wide calls, with the wide pattern when given, else the ANSI one converted.
    // The pattern is rebuilt on every step, because its folder part prefixes every result.
    if (NtMajorVersion() != 0) {
        wchar16 search[PATH_BUFFER_SIZE];
        if (widePattern != nullptr && widePattern[0] != 0)
            WideCopyBounded(search, widePattern, PATH_BUFFER_SIZE);
        else
            AnsiToWide(pattern, search, PATH_BUFFER_SIZE);
        WIN32_FIND_DATAW found;
        HANDLE h = AsHandle(handle);
        if (handle == NO_SEARCH) {
            h = FindFirstFileW(AsWide(search), &found);
            if (h == INVALID_HANDLE_VALUE)
                return NO_SEARCH;
        } else if (!FindNextFileW(h, &found)) {
            return NO_SEARCH;
        }
        // The found name replaces the pattern's name part: "C:\dir\*.txt" with a match "a.txt"
        // gives "C:\dir\a.txt". The size folderLength + 1 leaves room for the terminator after the
        // prefix.
        size_t folderLength = (size_t)(NamePart(search) - search);
        WideCopyBounded(entry.wideName, search, folderLength + 1);
        WideCopyBounded(entry.wideName + folderLength, reinterpret_cast<const wchar16*>(found.cFileName),
                        PATH_BUFFER_SIZE - folderLength);
        // The narrow name and the short name are converted from the wide ones, so characters
        // outside the ANSI code page do not survive in them.
        WideToAnsi(entry.wideName, entry.name, PATH_BUFFER_SIZE);
        WideToAnsi(reinterpret_cast<const wchar16*>(found.cAlternateFileName), entry.shortName, PATH_BUFFER_SIZE);
        FillCommon(entry, found.nFileSizeHigh, found.nFileSizeLow, found.dwFileAttributes, found.ftLastWriteTime,
                   found.ftCreationTime, found.ftLastAccessTime, true);
        return reinterpret_cast<intptr_t>(h);
    }
    // Other systems (NtMajorVersion 0): the ANSI calls, with the wide pattern converted only when
    // no narrow one is given.
    char search[PATH_BUFFER_SIZE];
    if (pattern != nullptr && pattern[0] != 0)
        CopyBounded(search, pattern, PATH_BUFFER_SIZE);
    else
        WideToAnsi(EmptyIfNull(widePattern), search, PATH_BUFFER_SIZE);
    WIN32_FIND_DATAA found;
    HANDLE h = AsHandle(handle);
    if (handle == NO_SEARCH) {
        h = FindFirstFileA(search, &found);
        if (h == INVALID_HANDLE_VALUE)
            return NO_SEARCH;
    } else if (!FindNextFileA(h, &found)) {
        return NO_SEARCH;
    }
    size_t folderLength = (size_t)(NamePart(search) - search);
    CopyBounded(entry.name, search, folderLength + 1);
    CopyBounded(entry.name + folderLength, found.cFileName, PATH_BUFFER_SIZE - folderLength);
    AnsiToWide(entry.name, entry.wideName, PATH_BUFFER_SIZE);
    CopyBounded(entry.shortName, found.cAlternateFileName, PATH_BUFFER_SIZE);
    FillCommon(entry, found.nFileSizeHigh, found.nFileSizeLow, found.dwFileAttributes, found.ftLastWriteTime,
               found.ftCreationTime, found.ftLastAccessTime, false);
    return reinterpret_cast<intptr_t>(h);
}

}  // namespace

// No search is held yet; firstStep makes the first NextEntry start one.
FolderScanner::FolderScanner() : firstStep(true), findHandle(NO_SEARCH) {
    pattern[0] = 0;
    widePattern[0] = 0;
}

FolderScanner::~FolderScanner() {
    CloseSearch();
}

// Resetting to NO_SEARCH after the close means the destructor and SetPattern never close one
// handle twice.
void FolderScanner::CloseSearch() {
    if (findHandle != NO_SEARCH)
        FindClose(AsHandle(findHandle));
    findHandle = NO_SEARCH;
}

// Any running search is closed first, so a new pattern restarts at its first match.
void FolderScanner::SetPattern(const char* newPattern, const wchar16* newWidePattern) {
    CloseSearch();
    CopyBounded(pattern, newPattern, PATH_BUFFER_SIZE);
    // Without a wide pattern the ANSI one is converted, so both forms hold the same pattern.
    if (newWidePattern != nullptr && newWidePattern[0] != 0)
        WideCopyBounded(widePattern, newWidePattern, PATH_BUFFER_SIZE);
    else
        AnsiToWide(pattern, widePattern, PATH_BUFFER_SIZE);
    firstStep = true;
}

bool FolderScanner::NextEntry(FoundEntry& entry) {
    // With no pattern set, nothing is searched.
    if (pattern[0] == 0 && widePattern[0] == 0)
        return false;
    // Loops until it reaches a name other than "." or "..".
    for (;;) {
        if (firstStep) {
            findHandle = SearchStep(NO_SEARCH, pattern, widePattern, entry);
            if (findHandle == NO_SEARCH)
                return false;
        } else {
            if (findHandle == NO_SEARCH)
                return false;
            intptr_t next = SearchStep(findHandle, pattern, widePattern, entry);
            if (next == NO_SEARCH)
                return false;
        }
        entry.isFolder = IsFolderAttribute(entry.attributes);
        // Cleared only after a successful step, so a failed first search is started afresh on the
        // next call.
        firstStep = false;
        // entry.name holds the folder prefix too, so the dot names are tested on its last part.
        const char* part = NamePart(entry.name);
        if (strcmp(part, ".") != 0 && strcmp(part, "..") != 0)
            return true;
    }
}

// One exact name, not a pattern: a name with wildcards is refused, since the search would match
// other entries too.
bool FolderScanner::FindOne(const char* name, const wchar16* wideName, FoundEntry& entry) {
    if (ContainsWildcards(name, wideName))
        return false;
    intptr_t handle = SearchStep(NO_SEARCH, NarrowOrEmpty(name), wideName, entry);
    if (handle == NO_SEARCH)
        return false;
    // Only the first match is wanted, so its search is closed at once; the scanner's own search is
    // not touched.
    FindClose(AsHandle(handle));
    entry.isFolder = IsFolderAttribute(entry.attributes);
    return true;
}
