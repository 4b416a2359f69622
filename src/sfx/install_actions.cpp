// Setup programs, deletions and shortcuts are not carried out by this build yet; the commands
// are recognized and passed over, so scripts that use them still install their files.
#include "sfx/install_actions.h"

void RunInstallCommand(int, int, const char*) {}
