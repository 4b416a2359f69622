// The start dialog's text area as the run's log: a read-only rich-edit control replacing the
// template's edit control (the plain one stays when no rich-edit library is there), with error
// lines in bold dark red.
#pragma once
#include <windows.h>

const int ID_TEXT_AREA = 103;

// Puts a rich-edit control in place of the dialog's text area, same id, same rectangle.
void ReplaceTextAreaWithRichEdit(HWND dialog, HINSTANCE instance);
// Appends one line to the log of dialog. The first line hides the welcome view and clears the area.
void AppendLogLine(HWND dialog, bool isError, const char* text);
// Whether the log has taken over the text area.
bool LogShown();
