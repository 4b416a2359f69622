// Keeps planted DLLs out: the module usually runs from a downloads folder, so the search path is
// restricted before anything else loads, and optional libraries come from the system folder only.
#pragma once
#include <windows.h>

void RestrictDllSearchPath();
// LoadLibrary of a system library by its full path in the system folder; null when absent.
HMODULE LoadSystemLibrary(const char* fileName);
