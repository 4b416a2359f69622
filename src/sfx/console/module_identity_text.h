// What the Linux module shows for --version and --help: the installer author's version fields
// (put after the module by zep create --version-info) and the module's own name.
#pragma once

// Prints the fields to stdout as "Key: Value" lines (nothing when zep create put none).
void ShowModuleIdentity();
