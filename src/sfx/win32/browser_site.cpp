// The browser control's site. The control is shown in place inside the view's own window and is
// given nothing to navigate to by itself: no container, no menus, no border space, no scripting.
#include "sfx/win32/browser_site.h"

// The count starts at 1, so whoever creates the site holds one reference and must end it with
// Release; browserObject stays null until the caller stores the control there.
BrowserSite::BrowserSite(HWND hostWindow) : refCount(1), hostWindow(hostWindow), browserObject(nullptr) {
    SetRectEmpty(&positionRect);
}

// Every pointer handed out is cast to the interface asked for, because with four base classes each
// one sits at a different address inside the object; a request for IUnknown gets the
// IOleClientSite pointer.
STDMETHODIMP BrowserSite::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualIID(riid, __uuidof(IOleClientSite)) || IsEqualIID(riid, __uuidof(IUnknown)))
        *object = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(riid, __uuidof(IOleInPlaceSite)))
        *object = static_cast<IOleInPlaceSite*>(this);
    else if (IsEqualIID(riid, __uuidof(IOleInPlaceFrame)))
        *object = static_cast<IOleInPlaceFrame*>(this);
    else if (IsEqualIID(riid, __uuidof(IDispatch)))
        *object = static_cast<IDispatch*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Each interface handed out carries its own reference, which the receiver later releases.
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) BrowserSite::AddRef() {
    return ++refCount;
}

// When the last reference goes, the site first drops the control it holds and only then deletes
// itself.
STDMETHODIMP_(ULONG) BrowserSite::Release() {
    if (--refCount != 0)
        return refCount;
    if (browserObject != nullptr) {
        browserObject->Release();
        browserObject = nullptr;
    }
    delete this;
    return 0;
}

STDMETHODIMP BrowserSite::SaveObject() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetMoniker(DWORD, DWORD, IMoniker**) { return E_NOTIMPL; }
// No container is offered.
STDMETHODIMP BrowserSite::GetContainer(IOleContainer**) { return E_NOINTERFACE; }
STDMETHODIMP BrowserSite::ShowObject() { return S_OK; }
STDMETHODIMP BrowserSite::OnShowWindow(BOOL) { return S_OK; }
STDMETHODIMP BrowserSite::RequestNewObjectLayout() { return E_NOTIMPL; }

// When the window is gone, *window is left unwritten.
STDMETHODIMP BrowserSite::GetWindow(HWND* window) {
    // The view's window may already be gone while the control is shutting down.
    if (!IsWindow(hostWindow))
        return S_FALSE;
    *window = hostWindow;
    return S_OK;
}

STDMETHODIMP BrowserSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::CanInPlaceActivate() { return S_OK; }
STDMETHODIMP BrowserSite::OnInPlaceActivate() { return S_OK; }
STDMETHODIMP BrowserSite::OnUIActivate() { return S_OK; }

STDMETHODIMP BrowserSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                           LPRECT clip, LPOLEINPLACEFRAMEINFO frameInfo) {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The frame returned is this object, so it needs its own reference for the caller to release.
    AddRef();
    *document = nullptr;
    // With no document window set, the frame alone answers the calls meant for a UI window.
    RECT client;
    GetClientRect(hostWindow, &client);
    // The control fills the whole client area in client coordinates: a client rect of
    // (0,0)-(400,300) gives the position (0,0)-(400,300), and the clip is the same, so nothing is
    // cut off.
    SetRect(position, 0, 0, client.right - client.left, client.bottom - client.top);
    *clip = *position;
    // No accelerator table is given to the control.
    frameInfo->cb = sizeof(OLEINPLACEFRAMEINFO);
    frameInfo->fMDIApp = FALSE;
    frameInfo->hwndFrame = hostWindow;
    frameInfo->haccel = nullptr;
    frameInfo->cAccelEntries = 0;
    return S_OK;
}

STDMETHODIMP BrowserSite::Scroll(SIZE) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnUIDeactivate(BOOL) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnInPlaceDeactivate() { return S_OK; }
STDMETHODIMP BrowserSite::DiscardUndoState() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::DeactivateAndUndo() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnPosRectChange(LPCRECT) { return S_OK; }

STDMETHODIMP BrowserSite::GetBorder(LPRECT) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::RequestBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetMenu(HMENU, HOLEMENU, HWND) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::RemoveMenus(HMENU) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetStatusText(LPCOLESTR) { return S_OK; }
STDMETHODIMP BrowserSite::EnableModeless(BOOL) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::TranslateAccelerator(LPMSG, WORD) { return S_OK; }

STDMETHODIMP BrowserSite::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

// No name is known, so only the first ids entry is written, whatever count was asked.
STDMETHODIMP BrowserSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) {
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

// The site has no dispatch members, so every id is answered with DISP_E_MEMBERNOTFOUND.
STDMETHODIMP BrowserSite::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return DISP_E_MEMBERNOTFOUND;
}
