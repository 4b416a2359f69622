// The destination remembered per script folder (SavePath): the value name is the script folder
// with ':', '\' and '/' replaced by '%'.
#pragma once
#include <stddef.h>

void SavedPathValueName(const char* folder, char* name, size_t capacity);
// With SavePath in force, replaces folder by the destination remembered for it, if any.
void LoadSavedDestination(char* folder, size_t capacity);
// With SavePath in force and a script folder known, remembers the destination.
void SaveDestination(const char* destination);
