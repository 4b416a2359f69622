// What a console run owes its reader beyond the plain log: a file kept rather than replaced
// is logged as skipped (never as extracted) and counted for the summary, and a password that
// could not be asked for is remembered so that the run ends with an error, not a guess.
#pragma once

// With deferral on, "Extracting NAME" is logged only once the entry's output is really
// being written (a kept file logs "Skipping NAME" instead). Off by default: the Windows
// log keeps its order.
void SetFileStartDeferred(bool deferred);
bool FileStartDeferred();
// The extraction's side: the entry announced last is being written (or tested) / was kept.
void NoteFileStart(const char* name);
void ReportFileOpened();
void ReportFileKept(const char* name);
int KeptFileCount();
// "<prefix>N existing files were kept (<howToReplace>)" on stderr when any was kept.
void ReportKeptFiles(const char* prefix, const char* howToReplace);

void NotePasswordUnavailable();
bool PasswordWasUnavailable();

// A setup program that ended with a non-zero status: said at once, and the run ends with it.
void NoteProgramStatus(const char* program, int status);
int FailedProgramStatus();  // 0 when every program ended well
