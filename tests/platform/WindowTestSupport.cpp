/*
 * Registers one shared window class and forwards each window's messages to the Handler passed at
 * creation.
 */
#include "WindowTestSupport.h"

namespace ostest {

namespace {

LRESULT CALLBACK ClosureProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    // Until WM_NCCREATE stores the pointer, earlier messages find null and go to DefWindowProcA.
    // Only the pointer is kept, so the Handler must outlive the window.
    if (nMsg == WM_NCCREATE) {
        auto* pCreate = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pCreate->lpCreateParams));
    }
    auto* pHandler = reinterpret_cast<Handler*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
    if (pHandler != nullptr && *pHandler)
        return (*pHandler)(hWnd, nMsg, wParam, lParam);
    return DefWindowProcA(hWnd, nMsg, wParam, lParam);
}

LPCSTR ClassName()
{
    // The static initialiser registers the class once, on first use.
    static const LPCSTR lpszName = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &ClosureProc;
        wc.lpszClassName = "OsTestWindow";
        RegisterClassA(&wc);
        return "OsTestWindow";
    }();
    return lpszName;
}

}  // namespace

HWND MakeWindow(Handler* pHandler, HWND hParent, int nId, DWORD dwStyle, LPCSTR lpszName)
{
    // Without WS_CHILD, nId would be taken as a menu handle.
    if (hParent != NULL)
        dwStyle |= WS_CHILD;
    return CreateWindowExA(0, ClassName(), lpszName, dwStyle, 0, 0, 0, 0, hParent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(nId)), NULL, pHandler);
}

}  // namespace ostest
