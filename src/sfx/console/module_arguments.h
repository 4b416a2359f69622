// The Linux module's command line: the module's switches, -d DIR with a blank, and the few
// long options a Linux user tries first. Anything else is refused before anything is done.
#pragma once

enum ModuleAction { MODULE_INSTALL, MODULE_HELP, MODULE_LIST, MODULE_CHECK, MODULE_VERSION };

const int MODULE_EXIT_USAGE = 64;

// Applies the switches to the settings and sets the action. Returns 0, or 64 after printing
// the reason and a short usage on stderr.
int ParseModuleArguments(int argc, char** argv, ModuleAction* action);
// The full help (--help) for the program named name.
void PrintModuleHelp(const char* name);
