// The start dialog, the frame of the whole run: its initialization reads and applies the script,
// Install (pressed by the user or by a silent run) installs, Cancel asks the run to stop.
#pragma once
#include <windows.h>

const int ID_DESTINATION = 101;
const int ID_BROWSE = 102;

// Runs the dialog modally; the run happens inside it. Returns when it has closed; false when it
// could not be made at all (no window system), and nothing of the run has happened.
bool RunStartDialog();
// The Install button: make and enter the destination (or start an elevated copy), extract,
// run the script's follow-up phases and end the dialog or leave it with "Close".
void InstallCommand(HWND dialog);
// The fatal end: show the dialog with "Close" and handle messages until the user closes it.
void FinishFatalRun();
