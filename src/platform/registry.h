// The registry values the run reads and writes: the program files folder, and the destination
// remembered per script folder. Systems without a registry remember nothing.
#pragma once
#include <stddef.h>

// "ProgramFilesDir" of the system; false (buffer empty) when there is none.
bool ReadProgramFilesFolder(char* buffer, size_t capacity);
// The destination last used for a script folder (valueName is derived from that folder).
bool LoadSavedDestinationValue(const char* valueName, char* buffer, size_t capacity);
bool StoreSavedDestinationValue(const char* valueName, const char* folder);
