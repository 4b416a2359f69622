// The temporary folder of a TempMode install, removed when the run ends (normally or fatally).
#include "sfx/error_reporter.h"
#include "sfx/settings.h"

void RemoveTempFolderIfAny() {
    // Temporary-folder installs come with the install script; until then there is none.
    if (!gSettings.tempMode || gSettings.keepTempFolder)
        return;
}
