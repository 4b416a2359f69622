// What the module's windows share for the whole run: the program's instance, the shell's
// allocator for folder item lists, and the two HTML views (welcome text and license).
#pragma once
#include <windows.h>
#include <objidl.h>

#include "sfx/win32/html_view.h"

struct Win32Ui {
    HINSTANCE instance;
    IMalloc* shellAllocator;  // null when the shell offers none
    HtmlView* startView;
    HtmlView* licenseView;
};
extern Win32Ui gUi;

// Handles at most one waiting window message; false when none was waiting.
bool PumpOneWindowMessage();
