// The install commands' Win32 side: programs and documents go through the shell (so documents
// open in their program and ".inf" files install), shortcuts are shell links in the special
// folders, and the start dialog stays hidden while a program is waited for.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shellapi.h>
#include <string.h>

#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "sfx/install_system.h"
#include "sfx/settings.h"
#include "sfx/win32/win32_front_end.h"

namespace {

const DWORD INPUT_IDLE_WAIT_MS = 2000;

// Defined here so the module needs no GUID library.
const CLSID SHELL_LINK_CLASS = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID SHELL_LINK_INTERFACE = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID PERSIST_FILE_INTERFACE = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Any folder code other than the three named ones gives the desktop directory.
int FolderId(int folder) {
    switch (folder) {
    case FOLDER_PROGRAMS:
        return CSIDL_PROGRAMS;
    case FOLDER_START_MENU:
        return CSIDL_STARTMENU;
    case FOLDER_STARTUP:
        return CSIDL_STARTUP;
    default:
        return CSIDL_DESKTOPDIRECTORY;
    }
}

}  // namespace

bool LaunchProgram(ProgramLaunch& launch, intptr_t* process) {
    *process = NO_PROCESS;
    SHELLEXECUTEINFOA execute;
    memset(&execute, 0, sizeof execute);
    execute.cbSize = sizeof execute;
    // The flags keep the process handle, connect network drives, wait for DDE conversations, and
    // on this first try show no error dialog of the shell.
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
    execute.nShow = SW_SHOWNORMAL;
    // A null verb lets the shell use the file's default action.
    execute.lpVerb = launch.installVerb ? "Install" : nullptr;
    execute.lpFile = launch.file;
    execute.lpParameters = launch.hasParameters ? launch.parameters : nullptr;
    if (!ShellExecuteExA(&execute)) {
        // Some names only work as written, quote and all; let the shell explain a failure then.
        execute.fMask &= ~(ULONG)SEE_MASK_FLAG_NO_UI;
        execute.lpFile = launch.commandStart;
        if (!ShellExecuteExA(&execute))
            return false;
    }
    // Any file whose extension is not "exe" is marked as a document.
    launch.document = !ExtensionEquals(launch.file, "exe");
    *process = reinterpret_cast<intptr_t>(execute.hProcess);
    return true;
}

bool HideMainWindow() {
    HWND window = gWin32FrontEnd.mainWindow;
    // This returns true only when this call hid the window.
    if (window == nullptr || !IsWindowVisible(window))
        return false;
    ShowWindow(window, SW_HIDE);
    return true;
}

void ShowMainWindow() {
    if (gWin32FrontEnd.mainWindow != nullptr)
        ShowWindow(gWin32FrontEnd.mainWindow, SW_SHOWNORMAL);
}

void WaitForProgram(intptr_t process) {
    if (process == NO_PROCESS)
        return;
    // The program gets at most 2 seconds to become idle; after that the wait is only for its end.
    WaitForInputIdle((HANDLE)process, INPUT_IDLE_WAIT_MS);
    WaitForProcessEnd(process);
}

void SpecialFolderPath(int folder, char* path, size_t capacity) {
    char found[MAX_PATH];
    found[0] = 0;
    IMalloc* allocator = nullptr;
    LPITEMIDLIST items = nullptr;
    // The item list is freed with the shell's allocator. On any failure found stays empty.
    if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator != nullptr) {
        if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, FolderId(folder), &items)) && items != nullptr) {
            if (!SHGetPathFromIDListA(items, found))
                found[0] = 0;
            allocator->Free(items);
        }
        allocator->Release();
    }
    // path receives an empty string when the folder cannot be found.
    CopyBounded(path, found, capacity);
}

bool WriteShellLink(const char* target, const char* linkPath, const char* description,
                    const char* arguments, const char* icon) {
    // OLE is shut down again only if this call started it, on both ways out.
    bool oleReady = SUCCEEDED(OleInitialize(nullptr));
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(SHELL_LINK_CLASS, nullptr, CLSCTX_INPROC_SERVER, SHELL_LINK_INTERFACE,
                                (void**)&link)) || link == nullptr) {
        if (oleReady)
            OleUninitialize();
        return false;
    }
    link->SetPath(target);
    link->SetDescription(description != nullptr ? description : "");
    if (icon != nullptr)
        link->SetIconLocation(icon, 0);
    if (arguments != nullptr)
        link->SetArguments(arguments);
    char folder[PATH_CAPACITY];
    // The working directory is the target's folder, and it is left unset when that comes out
    // empty.
    CopyBounded(folder, target, sizeof folder);
    TrimToFolder(folder);
    if (folder[0] != 0)
        link->SetWorkingDirectory(folder);

    bool saved = false;
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(PERSIST_FILE_INTERFACE, (void**)&persist)) && persist != nullptr) {
        WCHAR widePath[MAX_PATH];
        // IPersistFile::Save takes a wide path. A failed conversion leaves an empty name, and then
        // nothing is saved.
        if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, widePath, MAX_PATH) == 0)
            widePath[0] = 0;
        saved = widePath[0] != 0 && SUCCEEDED(persist->Save(widePath, TRUE));
        persist->Release();
    }
    link->Release();
    if (oleReady)
        OleUninitialize();
    return saved;
}

void AnnounceFolder(const char* folder) {
    // This tells the shell that the folder's contents changed, so open views refresh.
    SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr);
}
