// The Windows module's entry: harden the DLL search, read the switches, prepare the window
// libraries and the translations, run the start dialog (the whole run happens inside it), end.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include "platform/charset.h"
#include "run/error_reporter.h"
#include "run/messages.h"
#include "sfx/command_line.h"
#include "sfx/run.h"
#include "sfx/settings.h"
#include "sfx/win32/dll_safety.h"
#include "sfx/win32/html_view.h"
#include "sfx/win32/localization.h"
#include "sfx/win32/start_dialog.h"
#include "sfx/win32/win32_front_end.h"
#include "sfx/win32/win32_ui.h"

Win32Ui gUi;

namespace {

const int APP_ICON_ID = 100;
const int APP_BITMAP_ID = 101;
const DWORD ALL_CONTROL_CLASSES = 0x7FF;

void InitControlLibrary() {
    InitCommonControls();
    typedef BOOL(WINAPI * InitCommonControlsExFn)(const INITCOMMONCONTROLSEX*);
    HMODULE controls = GetModuleHandleA("COMCTL32.DLL");
    InitCommonControlsExFn initEx =
        controls != nullptr ? (InitCommonControlsExFn)(void*)GetProcAddress(controls, "InitCommonControlsEx") : nullptr;
    if (initEx != nullptr) {
        INITCOMMONCONTROLSEX classes = {sizeof(INITCOMMONCONTROLSEX), ALL_CONTROL_CLASSES};
        initEx(&classes);
    }
}

// Without a window system (no display, a service session) the dialog cannot be made. Silent
// runs then follow the same outline without it; a run that waits for the user to press Install
// cannot go on and ends as stopped.
void RunWithoutWindow() {
    PrepareRun();
    if (StopRequested())
        return;
    if (gSettings.silentLevel == 0)
        RequestStop();
    else
        RunInstall(RunDestination());
}

// The elevated copy does the installing; this process ends only after it. Messages that
// arrive meanwhile have no window left to go to.
void WaitForProcessEnd(HANDLE process) {
    while (WaitForSingleObject(process, 10) == WAIT_TIMEOUT) {
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    InstallRunFaultHandler();
    RestrictDllSearchPath();
    gUi.instance = instance;
    InitLeadByteTable();
    const char* commandLine = GetCommandLineA();
    if (commandLine != nullptr)
        ParseCommandLine(commandLine);
    SfxStartup(commandLine);

    gWin32FrontEnd.appIcon = LoadIconA(instance, MAKEINTRESOURCEA(APP_ICON_ID));
    gWin32FrontEnd.appBitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(APP_BITMAP_ID));
    // Either library may be missing; the start dialog then keeps its plain text area.
    HMODULE richEdit1 = LoadSystemLibrary("riched32.dll");
    HMODULE richEdit2 = LoadSystemLibrary("riched20.dll");
    InitControlLibrary();
    if (FAILED(SHGetMalloc(&gUi.shellAllocator)))
        gUi.shellAllocator = nullptr;

    LoadLanguageData(gSettings.moduleFileName);
    if (gLanguage.text != nullptr)
        SetMessageTranslator(TranslateMessageText);

    static HtmlView startView;
    static HtmlView licenseView;
    gUi.startView = &startView;
    gUi.licenseView = &licenseView;
    SetFrontEnd(&gWin32FrontEnd);

    if (!RunStartDialog())
        RunWithoutWindow();

    startView.HideHtmlWindow();
    licenseView.HideHtmlWindow();
    if (richEdit1 != nullptr)
        FreeLibrary(richEdit1);
    if (richEdit2 != nullptr)
        FreeLibrary(richEdit2);
    if (gUi.shellAllocator != nullptr)
        gUi.shellAllocator->Release();
    if (gWin32FrontEnd.elevatedChild != nullptr)
        WaitForProcessEnd(gWin32FrontEnd.elevatedChild);
    EndRun();
}
