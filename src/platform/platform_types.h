// Types and constants shared by the whole platform layer: UTF-16 units, path buffer sizes,
// file attributes and seek origins with their Win32 values on every system.
#pragma once
#include <stddef.h>
#include <stdint.h>

// UTF-16 code unit on every system (wchar_t is 32-bit on Linux).
typedef char16_t wchar16;

// Paths and names live in fixed buffers of this many characters (bytes or UTF-16 units),
// terminator included; copies cut at PATH_BUFFER_SIZE - 1 characters.
const int PATH_BUFFER_SIZE = 1024;
// Passwords are kept in fixed buffers of this many bytes, terminator included.
const int PASSWORD_CAPACITY = 128;

// Seek origins and file attributes, spelled as the platform spells them. The definitions
// match <windows.h> token for token, so either header may come first.
#ifndef FILE_BEGIN
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#endif
#ifndef FILE_ATTRIBUTE_READONLY
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#endif
#ifndef INVALID_FILE_ATTRIBUTES
#ifdef _WIN32
typedef unsigned long DWORD;
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#else
#define INVALID_FILE_ATTRIBUTES ((uint32_t)-1)
#endif
#endif

// Win32 error numbers that portable code tests after a failed call (LastSystemError in
// system.h gives these values on every system).
const uint32_t SYSTEM_ERROR_FILE_NOT_FOUND = 2;
const uint32_t SYSTEM_ERROR_PATH_NOT_FOUND = 3;
const uint32_t SYSTEM_ERROR_ACCESS_DENIED = 5;
const uint32_t SYSTEM_ERROR_ALREADY_EXISTS = 183;
