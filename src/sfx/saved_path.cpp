// Remembered destinations. Registry failures are silent: the run goes on without them.
#include "sfx/saved_path.h"

#include "platform/registry.h"
#include "sfx/settings.h"

void SavedPathValueName(const char* folder, char* name, size_t capacity) {
    size_t n = 0;
    // E.g. "C:\Apps\Tool" becomes "C%%Apps%Tool"; the name is cut to capacity - 1 characters, and
    // a capacity of 0 writes nothing.
    for (; folder[n] != 0 && n + 1 < capacity; n++) {
        char c = folder[n];
        name[n] = (c == ':' || c == '\\' || c == '/') ? '%' : c;
    }
    if (capacity > 0)
        name[n] = 0;
}

// folder is both key and result; it stays unchanged when nothing is stored for it, and a longer
// stored value is cut.
void LoadSavedDestination(char* folder, size_t capacity) {
    if (!gSettings.savePath)
        return;
    char name[PATH_CAPACITY];
    SavedPathValueName(folder, name, sizeof name);
    char stored[PATH_CAPACITY];
    if (!LoadSavedDestinationValue(name, stored, sizeof stored))
        return;
    size_t n = 0;
    for (; stored[n] != 0 && n + 1 < capacity; n++)
        folder[n] = stored[n];
    folder[n] = 0;
}

void SaveDestination(const char* destination) {
    if (!gSettings.savePath || gSettings.scriptPath[0] == 0)
        return;
    char name[PATH_CAPACITY];
    // The key is the script's Path folder, not the chosen destination, so LoadSavedDestination
    // finds it on the next run.
    SavedPathValueName(gSettings.scriptPath, name, sizeof name);
    StoreSavedDestinationValue(name, destination);
}
