// Names as the packer stores them: UTF-8, relative, with '\' between the parts. Conversions
// from the system's names (UTF-8 on POSIX; ANSI with a UTF-16 twin on Windows), the
// validation that keeps a stored name readable, and the reduction of command-line paths.
#pragma once
#include <stddef.h>

#include <string>

#include "platform/platform_types.h"

// Well-formed UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const char* text, size_t size);
// UTF-16 (zero-terminated) to UTF-8. A lone surrogate is written as its three-byte form, which
// the reader decodes back into the same unit.
std::string WideToUtf8(const wchar16* wide);
// A name the system gave us, as UTF-8. The wide twin, when non-empty, is the truth on Windows;
// on POSIX the narrow name is UTF-8 already. False when it is not valid UTF-8.
bool SystemNameToUtf8(const char* narrow, const wchar16* wide, std::string& out);

// The stored form of a command-line path: the parts between separators, without a drive or
// root, "." parts, and ".." parts together with the part each cancels (a ".." with nothing
// left to cancel is dropped), joined with '\'. Empty when nothing remains (".", "/", "a/..").
std::string StoredPathOf(const std::string& utf8Path);
