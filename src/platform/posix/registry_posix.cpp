// No registry here: no program files folder, and destinations are not remembered.
#include "platform/registry.h"

bool ReadProgramFilesFolder(char* buffer, size_t capacity) {
    if (capacity > 0)
        buffer[0] = 0;
    return false;
}

bool LoadSavedDestinationValue(const char*, char*, size_t) {
    return false;
}

bool StoreSavedDestinationValue(const char*, const char*) {
    return false;
}
