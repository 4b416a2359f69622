// The HTML view: a child window over the placeholder hosts the browser control in place and loads
// the text as a document from memory. Any failure of that path (no control, an old system, no
// document in time) ends in the plain-text fallback, silently.
#include "sfx/win32/html_view.h"

#include <commctrl.h>
#include <exdisp.h>
#include <ocidl.h>
#include <ole2.h>
#include <new>
#include <stdlib.h>
#include <string.h>

#include "platform/system.h"
#include "sfx/win32/browser_site.h"
#include "sfx/win32/dll_safety.h"
#include "sfx/win32/html_text.h"

namespace {

const char VIEW_CLASS_NAME[] = "ZepHtmlClassName";
// LoadStream gives up once this many milliseconds pass without a document. It measures with a
// GetTickCount difference, so the unsigned subtraction stays right when the tick counter wraps.
const DWORD DOCUMENT_WAIT_MS = 10000;
// LoadDocument appends this after "<html>" only when UTF-8 is used. It then records where the
// charset name begins so that ConvertToUtf8 can overwrite that name's first byte.
const char CHARSET_HEAD[] = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";

LRESULT CALLBACK HtmlViewWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE comes before WM_CREATE. Storing lpCreateParams here (the HtmlView passed as the
    // last CreateWindowExA argument) lets the WM_CREATE that follows reach OnCreate. Messages
    // arriving before it find no pointer and get only default handling.
    if (message == WM_NCCREATE) {
        CREATESTRUCTA* create = (CREATESTRUCTA*)lParam;
        SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)create->lpCreateParams);
    }
    HtmlView* view = (HtmlView*)GetWindowLongPtrA(window, GWLP_USERDATA);
    if (view != nullptr) {
        if (message == WM_CREATE)
            view->OnCreate(window);
        else if (message == WM_DESTROY)
            view->OnDestroy();
        else if (message == WM_SIZE)
            view->OnSize(LOWORD(lParam), HIWORD(lParam));
    }
    // Every message, the three forwarded ones included, still gets default processing.
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterViewClass(HINSTANCE instance) {
    WNDCLASSEXA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
    windowClass.lpfnWndProc = HtmlViewWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    windowClass.lpszClassName = VIEW_CLASS_NAME;
    RegisterClassExA(&windowClass);  // fails harmlessly when the class exists
}

// Navigate takes a BSTR, whose allocator lives in oleaut32; the browser loads that library
// anyway, so the two calls are looked up rather than linked.
void NavigateToBlank(IWebBrowser2* browser) {
    HMODULE oleAut = LoadSystemLibrary("oleaut32.dll");
    if (oleAut == nullptr)
        return;
    typedef BSTR(WINAPI * SysAllocStringFn)(const OLECHAR*);
    typedef void(WINAPI * SysFreeStringFn)(BSTR);
    SysAllocStringFn allocate = (SysAllocStringFn)(void*)GetProcAddress(oleAut, "SysAllocString");
    SysFreeStringFn release = (SysFreeStringFn)(void*)GetProcAddress(oleAut, "SysFreeString");
    // The string is made only when both exports are found. The library reference taken above is
    // dropped at the end in either case.
    if (allocate != nullptr && release != nullptr) {
        BSTR url = allocate(L"about:blank");
        if (url != nullptr) {
            VARIANT empty;
            // A zeroed VARIANT has type VT_EMPTY, so flags, target frame, post data and headers
            // are all left out.
            memset(&empty, 0, sizeof empty);  // VT_EMPTY
            // This starts the navigation whose document object LoadStream then polls for.
            browser->Navigate(url, &empty, &empty, &empty, &empty);
            release(url);
        }
    }
    FreeLibrary(oleAut);
}

// The first Windows 95 builds cannot take UTF-8 pages.
bool CanUseUtf8() {
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    // If the version cannot be read, UTF-8 is taken to work.
    if (!GetVersionExA(&version))
        return true;
    // This is false only on the Windows 9x platform with a build number (low word) under 1998.
    // Every NT system gets true.
    return !(version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && LOWORD(version.dwBuildNumber) < 1998);
}

// Appends within capacity; the block is zero-filled, so the text stays terminated.
void AppendTo(char* block, size_t capacity, const char* text) {
    // Example: capacity 10, 4 bytes used, an 8-character text. Since 12 >= 10, add becomes 5,
    // bytes 4 to 8 are filled and the terminator lands at 9.
    size_t used = strlen(block);
    size_t add = strlen(text);
    if (used + add >= capacity)
        add = capacity - 1 - used;
    memcpy(block + used, text, add);
    block[used + add] = 0;
}

// Rewrites the ANSI page as UTF-8 behind a byte order mark. The UTF-8 length is measured before
// anything is written, so a failure leaves the ANSI page whole; its declared character set is
// then spoiled so that the browser does not read the ANSI bytes as UTF-8.
void ConvertToUtf8(char* block, size_t capacity, char* charsetName) {
    // One ANSI byte never gives more than one UTF-16 unit, so capacity wide characters hold the
    // whole page.
    wchar_t* wide = (wchar_t*)malloc(capacity * sizeof(wchar_t));
    if (wide == nullptr)
        return;
    bool done = false;
    if (MultiByteToWideChar(CP_ACP, 0, block, -1, wide, (int)capacity) > 0) {
        // The first call only measures, terminator included. The check keeps 3 bytes for the byte
        // order mark: with capacity 100, needed may be up to 97, written at offsets 3 to 99.
        int needed = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
        if (needed > 0 && (size_t)needed <= capacity - 3)
            done = WideCharToMultiByte(CP_UTF8, 0, wide, -1, block + 3, needed, nullptr, nullptr) > 0;
    }
    if (done) {
        // The UTF-8 text was written from the wide copy, so overwriting the ANSI bytes from offset
        // 3 on lost nothing. These three bytes fill the gap in front.
        block[0] = (char)0xEF;
        block[1] = (char)0xBB;
        block[2] = (char)0xBF;
    } else {
        charsetName[0] = '_';
    }
    free(wide);
}

bool LoadStream(IWebBrowser2* browser, IStream* stream) {
    DWORD start = GetTickCount();
    IDispatch* document = nullptr;
    for (;;) {
        // get_Document can succeed and still hand back null while the blank page loads, so both
        // are checked.
        if (SUCCEEDED(browser->get_Document(&document)) && document != nullptr)
            break;
        document = nullptr;
        if (GetTickCount() - start > DOCUMENT_WAIT_MS)
            return false;
        MSG message;
        // PM_NOREMOVE only tests for a message; GetMessageA then takes and dispatches it, so the
        // browser and the windows keep working during the wait. A WM_QUIT makes GetMessageA return
        // 0 and is taken from the queue without being dispatched.
        if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
            if (GetMessageA(&message, nullptr, 0, 0) > 0) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        } else {
            // Nothing to handle: wait a little for input instead of spinning.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
    IPersistStreamInit* persist = nullptr;
    bool loaded = false;
    if (SUCCEEDED(document->QueryInterface(__uuidof(IPersistStreamInit), (void**)&persist)) && persist != nullptr) {
        // InitNew empties the document before Load reads the stream. The result is true only when
        // both succeed.
        loaded = SUCCEEDED(persist->InitNew()) && SUCCEEDED(persist->Load(stream));
        persist->Release();
    }
    document->Release();
    return loaded;
}

}  // namespace

HtmlView::HtmlView()
    : instance(nullptr), window(nullptr), site(nullptr), browser(nullptr), text(nullptr), oleInitialized(false),
      loaded(false) {}

HtmlView::~HtmlView() {
    // The browser must be gone before OLE is shut down (a fatal end of the run leaves it up).
    HideHtmlWindow();
    // This balances only an OleInitialize that succeeded.
    if (oleInitialized)
        OleUninitialize();
}

void HtmlView::ShowHtmlText(HINSTANCE newInstance, HWND placeholder, const char* newText) {
    if (!oleInitialized) {
        // Only a successful initialisation is balanced by the destructor.
        oleInitialized = SUCCEEDED(OleInitialize(nullptr));
        InitCommonControls();
    }
    // OnCreate runs inside CreateWindowExA below and reaches LoadDocument, which sets this.
    // Clearing it first means only a load made during this call counts.
    loaded = false;
    ShowWindow(placeholder, SW_HIDE);
    RegisterViewClass(newInstance);
    instance = newInstance;
    text = newText;

    HWND parent = GetParent(placeholder);
    RECT area;
    GetWindowRect(placeholder, &area);
    // This converts the two corners of the rectangle from screen coordinates to the parent's
    // client coordinates.
    MapWindowPoints(nullptr, parent, (POINT*)&area, 2);
    // A view window from an earlier call is destroyed first, which releases its browser through
    // OnDestroy.
    HideHtmlWindow();
    // The window is one pixel narrower than the placeholder on each side and has no WS_VISIBLE.
    // `this` reaches the window procedure through lpCreateParams.
    HWND created = CreateWindowExA(0, VIEW_CLASS_NAME, nullptr, WS_CHILD, area.left + 1, area.top,
                                   area.right - area.left - 2, area.bottom - area.top, parent, nullptr, instance, this);
    window = created;
    if (window != nullptr) {
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
    }
    // Example: on NT 4, OnCreate returns early and browser stays null, so loaded is false. The
    // window is then destroyed and the placeholder shows the plain text.
    if (loaded)
        return;
    HideHtmlWindow();
    ShowPlainFallback(placeholder);
}

void HtmlView::ShowPlainFallback(HWND placeholder) {
    ShowWindow(placeholder, SW_SHOW);
    size_t length = strlen(text);
    // This uses the same sizing as LoadDocument, within PlainTextToHtml's stated bound; a
    // 100-character text gets 856 bytes.
    size_t capacity = 6 * length + 256;
    char* page = (char*)malloc(capacity);
    // Without memory the placeholder is shown with whatever text it already had.
    if (page == nullptr)
        return;
    memcpy(page, text, length + 1);
    // Text without a closing tag is made into HTML first, so that its line breaks become "<br>"
    // and come back as line breaks from HtmlToPlainText.
    if (!HasClosingTag(page))
        PlainTextToHtml(page, capacity);
    char* plain = HtmlToPlainText(page);
    if (plain != nullptr) {
        SetWindowTextA(placeholder, plain);
        free(plain);
    }
    free(page);
}

void HtmlView::HideHtmlWindow() {
    if (window == nullptr)
        return;
    HWND old = window;
    // window is cleared before DestroyWindow, so anything that runs during the destruction finds
    // no window to destroy again.
    window = nullptr;
    DestroyWindow(old);
}

void HtmlView::OnCreate(HWND newWindow) {
    // NT major versions 1 to 4 stop here. browser stays null, LoadDocument is never reached, and
    // ShowHtmlText falls back.
    int nt = NtMajorVersion();
    if (nt >= 1 && nt <= 4)
        return;  // the browser control of those systems cannot be hosted this way
    // This is set here because CreateWindowExA has not yet returned to ShowHtmlText's own
    // assignment.
    window = newWindow;
    site = new (std::nothrow) BrowserSite(window);
    if (site == nullptr)
        return;
    CLSID browserClass;
    // The created object is kept in site->browserObject and released in OnDestroy. The client site
    // is given and InitNew called before any activation.
    if (SUCCEEDED(CLSIDFromString((LPOLESTR)L"Shell.Explorer", &browserClass)) &&
        SUCCEEDED(CoCreateInstance(browserClass, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                   __uuidof(IUnknown), (void**)&site->browserObject)) &&
        site->browserObject != nullptr) {
        IOleObject* ole = nullptr;
        if (SUCCEEDED(site->browserObject->QueryInterface(__uuidof(IOleObject), (void**)&ole)) && ole) {
            ole->SetClientSite(site);
            ole->Release();
        }
        IPersistStreamInit* persist = nullptr;
        if (SUCCEEDED(site->browserObject->QueryInterface(__uuidof(IPersistStreamInit), (void**)&persist)) &&
            persist) {
            persist->InitNew();
            persist->Release();
        }
    }
    // When creation failed, the site is kept and released later by OnDestroy.
    if (site->browserObject == nullptr)
        return;
    IOleObject* ole = nullptr;
    if (SUCCEEDED(site->browserObject->QueryInterface(__uuidof(IOleObject), (void**)&ole)) && ole) {
        // The object is activated in place, shown, then UI-activated, each time with
        // site->positionRect as its area.
        ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, window, &site->positionRect);
        ole->DoVerb(OLEIVERB_SHOW, nullptr, site, 0, window, &site->positionRect);
        ole->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site, 0, window, &site->positionRect);
        ole->Release();
    }
    // Without IWebBrowser2, browser stays null, so LoadDocument returns at once and loaded stays
    // false.
    if (SUCCEEDED(site->browserObject->QueryInterface(__uuidof(IWebBrowser2), (void**)&browser)) && browser)
        browser->put_Offline((VARIANT_BOOL)1);
    else
        browser = nullptr;
    // text is the pointer ShowHtmlText stored before creating the window.
    LoadDocument(text);
}

void HtmlView::LoadDocument(const char* documentText) {
    if (browser == nullptr || documentText == nullptr)
        return;
    NavigateToBlank(browser);
    // This is decided on the caller's text, because the "</html>" appended below would make any
    // wrapped text pass this test.
    bool isHtml = HasClosingTag(documentText);
    size_t capacity = 6 * strlen(documentText) + 256;
    // CreateStreamOnHGlobal wants movable memory.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, capacity);
    if (memory == nullptr)
        return;
    // GMEM_ZEROINIT gives AppendTo an empty, terminated block to start from.
    char* block = (char*)GlobalLock(memory);
    if (block == nullptr) {
        GlobalFree(memory);
        return;
    }
    bool useUtf8 = CanUseUtf8();
    char* charsetName = nullptr;
    AppendTo(block, capacity, "<html>");
    if (useUtf8) {
        AppendTo(block, capacity, CHARSET_HEAD);
        // This points at the first byte after CHARSET_HEAD, where "utf-8" is written next.
        charsetName = block + strlen(block);
        AppendTo(block, capacity, "utf-8\"></head>");
    }
    const char* body = documentText;
    // Leading blanks are skipped only for the "<html>" test; the plain branch appends the text
    // with them.
    while (*body == ' ')
        body++;
    // Example: "  <HTML><b>x</b>" becomes "<html>" plus "<b>x</b>", since the block already starts
    // with its own "<html>" tag.
    if (StartsWithHtmlTag(body)) {
        AppendTo(block, capacity, body + HTML_TAG_LENGTH);
    } else {
        AppendTo(block, capacity, documentText);
        AppendTo(block, capacity, "</html>");
    }
    // PlainTextToHtml rewrites the whole block, including the head and tags added above.
    if (!isHtml)
        PlainTextToHtml(block, capacity);
    if (useUtf8)
        ConvertToUtf8(block, capacity, charsetName);
    // This is measured after any conversion, so the byte order mark and the UTF-8 bytes are both
    // counted.
    size_t used = strlen(block);
    GlobalUnlock(memory);

    IStream* stream = nullptr;
    // With TRUE, the stream frees the memory on its final Release. The memory is freed here only
    // when no stream was made.
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream)) || stream == nullptr) {
        GlobalFree(memory);
        return;
    }
    // The zero fill after the page is not part of it.
    ULARGE_INTEGER size;
    size.QuadPart = used;
    stream->SetSize(size);
    loaded = LoadStream(browser, stream);
    stream->Release();
}

void HtmlView::OnSize(int width, int height) {
    if (site == nullptr)
        return;
    // The rectangle is kept in the view window's client coordinates from 0,0, and the activation
    // verbs in OnCreate use it.
    SetRect(&site->positionRect, 0, 0, width, height);
    IOleInPlaceObject* inPlace = nullptr;
    if (site->browserObject != nullptr &&
        SUCCEEDED(site->browserObject->QueryInterface(__uuidof(IOleInPlaceObject), (void**)&inPlace)) && inPlace) {
        inPlace->SetObjectRects(&site->positionRect, &site->positionRect);
        inPlace->Release();
    }
}

void HtmlView::OnDestroy() {
    // Teardown order: the IWebBrowser2 reference goes first, then the object is closed without
    // saving and loses its client site, then it is deactivated, then the object and the site are
    // released.
    if (browser != nullptr) {
        browser->Release();
        browser = nullptr;
    }
    if (site != nullptr) {
        if (site->browserObject != nullptr) {
            IOleObject* ole = nullptr;
            if (SUCCEEDED(site->browserObject->QueryInterface(__uuidof(IOleObject), (void**)&ole)) && ole) {
                ole->Close(OLECLOSE_NOSAVE);
                ole->SetClientSite(nullptr);
                ole->Release();
            }
            IOleInPlaceObject* inPlace = nullptr;
            if (SUCCEEDED(site->browserObject->QueryInterface(__uuidof(IOleInPlaceObject), (void**)&inPlace)) &&
                inPlace) {
                inPlace->UIDeactivate();
                inPlace->InPlaceDeactivate();
                inPlace->Release();
            }
            site->browserObject->Release();
            site->browserObject = nullptr;
        }
        site->Release();
        site = nullptr;
    }
    // window is cleared so that HideHtmlWindow and the destructor do not destroy it again.
    window = nullptr;
}
