// HtmlView: a text shown as a rendered page over a placeholder control of a dialog, through the
// system's web browser control hosted in a child window. Without a usable browser the placeholder
// comes back and shows the same text as plain text.
#pragma once
#include <windows.h>

class BrowserSite;
struct IWebBrowser2;

class HtmlView {
public:
    HtmlView();
    ~HtmlView();

    // Shows text over placeholder (a child control of a dialog). text must stay valid for the call.
    void ShowHtmlText(HINSTANCE instance, HWND placeholder, const char* text);
    // Destroys the view's window (which releases the browser), if there is one.
    void HideHtmlWindow();

    // Called by the view window's procedure.
    void OnCreate(HWND newWindow);
    void OnDestroy();
    void OnSize(int width, int height);

    HINSTANCE instance;
    HWND window;
    BrowserSite* site;
    IWebBrowser2* browser;
    const char* text;  // not owned
    bool oleInitialized;
    bool loaded;  // the last document load succeeded

private:
    HtmlView(const HtmlView&) = delete;
    HtmlView& operator=(const HtmlView&) = delete;
    void LoadDocument(const char* documentText);
    void ShowPlainFallback(HWND placeholder);
};
