// Paths and names: splitting, drive and UNC prefixes, reducing archived names to ones that
// cannot leave the destination, repairing names, folders, attributes and wildcard masks.
// Narrow paths are in the ANSI code page (UTF-8 on POSIX) and are stepped with NextChar.
#pragma once
#include "platform/platform_types.h"

// Entries whose name part begins with this (any case) are never selected by MaskMatches.
extern const char EXCLUDED_NAME_PREFIX[];  // "__zep_"

// ---- splitting and classification
bool IsSeparator(int c);   // '\' or '/'
bool IsDriveColon(int c);  // ':'
// The part after the last separator; with none, after a leading "X:"; else the whole path.
const char* NamePart(const char* path);
char* NamePart(char* path);
const wchar16* NamePart(const wchar16* path);
wchar16* NamePart(wchar16* path);
// The last character (its first byte for a multi-byte one); the path itself when empty.
const char* LastCharOf(const char* path);
char* LastCharOf(char* path);
// Everything before the name part, trailing separator included, cut to size - 1 bytes.
void CopyFolderPart(const char* path, char* buffer, size_t size);
// Cuts the name part and the separator before it; a root ('C:\', '\') keeps its separator.
void TrimToFolder(char* path);
// The last '.' within the name part, or null.
const char* FindExtension(const char* path);
char* FindExtension(char* path);
// The name has an extension equal (any case) to extension, given without the dot.
bool ExtensionEquals(const char* path, const char* extension);
// Looks in the wide name when it is non-empty, else in the narrow one (either may be null).
bool ContainsWildcards(const char* name, const wchar16* wideName);
bool StartsWithDrive(const char* path);  // a letter A..Z (any case), then ':'
// 'X:\' for a drive path, '\\server\share\' for a UNC path, else empty. buffer holds
// PATH_BUFFER_SIZE bytes.
void RootOfPath(const char* path, char* buffer);
// Replaces every '/' by '\' in place (destination null or the source) or into destination;
// a source that does not fit leaves destination empty. Returns the converted string.
char* ForwardToBackSlashes(char* source, char* destination, size_t destinationSize);
// Turns either separator into the one the system uses ('\' on Windows, '/' on POSIX), in place.
void ToNativeSeparators(char* path);
// The number after the last ';' (0 when none); with strip, the names are cut at the ';'.
int SplitVersionSuffix(char* name, wchar16* wideName, bool strip);

// ---- name safety
// Where the part of an archived name starts that cannot leave the destination: drive and UNC
// prefixes, leading separators and '.', '..' components are dropped. With output (which may be
// the path's own buffer) the remainder is also copied there, at most 1023 characters, and
// output is returned; without it the result points into path.
const char* StripUnsafePrefix(const char* path, char* output = nullptr);
const wchar16* StripUnsafePrefix(const wchar16* path, wchar16* output = nullptr);
// Windows could take the name unchanged.
bool IsAcceptableName(const char* path);
// Replaces each character Windows would refuse by '_'.
void RepairName(char* path);

// ---- folders, attributes, existence (wide name optional; it wins where the system uses it)
// 0 created (and attributes applied), 2 the parent is missing, 1 any other failure
// (including an existing folder).
int CreateFolder(const char* name, const wchar16* wideName, uint32_t attributes);
// Creates every folder along the path (separated by '\'; on POSIX by either separator); with
// skipLast the last component is taken for a file name. True when every creation attempted
// succeeded, so false is normal when part of the path existed.
bool CreateFolderChain(const char* path, const wchar16* widePath, bool skipLast);
bool PathExists(const char* name, const wchar16* wideName);
uint32_t ReadAttributes(const char* name, const wchar16* wideName);  // or INVALID_FILE_ATTRIBUTES
bool WriteAttributes(const char* name, const wchar16* wideName, uint32_t attributes);
bool ResetAttributes(const char* name, const wchar16* wideName);  // clears read-only and the like
bool IsFolderAttribute(uint32_t attributes);
bool DeleteByName(const char* name, const wchar16* wideName);
// destination (PATH_BUFFER_SIZE bytes) receives the full path of source, or source itself when
// that cannot be had. source and destination may be the same buffer.
void ExpandFullPath(const char* source, char* destination);

// ---- comparison and matching (case-insensitive)
int CompareNoCase(const char* a, const char* b);  // 0 when equal
int CompareNoCaseN(const char* a, const char* b, size_t n);
// Windows-style wildcard match of a name against a mask ('*.*' matches 'readme').
bool WildcardMatch(const char* mask, const char* name);
// The entry (a path) is selected by the mask (a path that may hold wildcards; a folder
// mask selects everything under it).
bool MaskMatches(const char* mask, const char* name);
