// The Windows module's entry: harden the DLL search, read the switches, run, end.
#include <windows.h>

#include "sfx/command_line.h"
#include "sfx/run.h"
#include "sfx/settings.h"
#include "sfx/win32/dll_safety.h"
#include "sfx/win32/win32_front_end.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RestrictDllSearchPath();
    const char* commandLine = GetCommandLineA();
    if (commandLine != NULL)
        ParseCommandLine(commandLine);
    SfxStartup(commandLine);

    static Win32FrontEnd frontEnd;
    SetFrontEnd(&frontEnd);

    PrepareRun();
    if (gSettings.cancelState == CANCEL_NONE)
        RunInstall(RunDestination());
    EndRun();
}
