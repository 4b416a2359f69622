// The module's run outline, shared by every front end: start-up, the Install action without its
// window, and the end of the run. The Win32 dialog wraps the same steps.
#pragma once

// The switches are parsed already; publishes "sfxcmd" (when there is a command line) and
// "sfxname", and fills moduleFileName.
void SfxStartup(const char* commandLine);
// Reads the archive comment as the script and applies what needs no window.
void PrepareRun();
// The destination the run starts with: the script's (Path, TempMode) or the -d switch's.
const char* RunDestination();
// Makes, enters and probes the destination, extracts everything into it and shows the summary
// when errors were logged. False when the destination was refused.
bool RunInstall(const char* destination);
// Removes the temporary folder, wipes secrets, settles the exit code and ends the process.
[[noreturn]] void EndRun();
