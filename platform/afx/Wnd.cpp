// CWnd: a window object attached to its window through the permanent handle
// map. A CWnd being created is attached by the first message its window hears
// (WM_NCCREATE), so that even WM_NCCREATE and WM_CREATE reach its maps. The
// window's record keeps the attached object too, so that the dispatch of each
// message finds it without the map's lock and look-up.
#include "afx/Wnd.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "afx/Exception.h"
#include "afx/MemoryException.h"
#include "win/ClassLibraryHooks.h"

namespace {

const char kDefaultClassName[] = "AfxWnd";

// The object that the calling thread is creating a window for.
thread_local CWnd* t_pWndInit = nullptr;

// The message that the calling thread is handling now; Default() works on it.
struct CurrentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
thread_local CurrentMessage t_current{WM_NULL, 0, 0};

// Names the object being created for the calling thread during one
// creation, nested ones included, also when a handler throws.
class CreationScope {
public:
    explicit CreationScope(CWnd* pWnd) : m_pSaved(t_pWndInit) { t_pWndInit = pWnd; }
    ~CreationScope() { t_pWndInit = m_pSaved; }
    CreationScope(const CreationScope&) = delete;
    CreationScope& operator=(const CreationScope&) = delete;

private:
    CWnd* m_pSaved;
};

// Sets the current message for one call of a window procedure and gives the
// outer one back afterwards, also when a handler throws.
class CurrentMessageScope {
public:
    CurrentMessageScope(UINT message, WPARAM wParam, LPARAM lParam) : m_saved(t_current)
    {
        t_current = CurrentMessage{message, wParam, lParam};
    }
    ~CurrentMessageScope() { t_current = m_saved; }
    CurrentMessageScope(const CurrentMessageScope&) = delete;
    CurrentMessageScope& operator=(const CurrentMessageScope&) = delete;

private:
    CurrentMessage m_saved;
};

// Leaked on purpose: CWnd objects of other libraries' statics outlive this
// file's statics.
struct HandleMap {
    std::mutex lock;
    std::unordered_map<HWND, CWnd*> windows;
};

HandleMap& Permanent()
{
    static HandleMap& map = *new HandleMap;
    return map;
}

// No room in the map is the class library's out-of-memory; the window's
// creation then fails with it.
void Attach(CWnd* pWnd, HWND hWnd)
{
    std::lock_guard<std::mutex> guard(Permanent().lock);
    try {
        Permanent().windows[hWnd] = pWnd;
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
    ZoqSetWindowObject(hWnd, pWnd);
    pWnd->m_hWnd = hWnd;
}

// Forgets hWnd's object; the object that was attached, or NULL.
CWnd* DetachObject(HWND hWnd)
{
    std::lock_guard<std::mutex> guard(Permanent().lock);
    auto it = Permanent().windows.find(hWnd);
    if (it == Permanent().windows.end())
        return nullptr;
    CWnd* pWnd = it->second;
    Permanent().windows.erase(it);
    ZoqSetWindowObject(hWnd, nullptr);
    pWnd->m_hWnd = NULL;
    return pWnd;
}

LPCSTR DefaultClass()
{
    static const bool bRegistered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &AfxWndProc;
        wc.lpszClassName = kDefaultClassName;
        return RegisterClassA(&wc) != 0;
    }();
    return bRegistered ? kDefaultClassName : nullptr;
}

// Every message that DispatchMessageA hands to a procedure passes here, as
// through the class library's own dispatch: a CException* that leaves the
// procedure is reported on standard error and deleted; anything else goes on
// to the caller.
LRESULT DispatchGuard(ZOQ_DISPATCH pfnDispatch, const MSG* lpMsg)
{
    try {
        return pfnDispatch(lpMsg);
    } catch (CException* e) {
        char szText[256] = "";
        if (!e->GetErrorMessage(szText, sizeof szText))
            strcpy(szText, "no description");
        fprintf(stderr, "Warning: uncaught exception in window procedure (message 0x%04X): %s\n", lpMsg->message,
                szText);
        e->Delete();
        return 0;
    }
}

// Set as the library loads, before any message can be dispatched.
const bool g_bDispatchGuarded = (ZoqSetDispatchGuard(&DispatchGuard), true);

}  // namespace

IMPLEMENT_DYNCREATE(CWnd, CObject)

const AFX_MSGMAP* PASCAL CWnd::_GetBaseMessageMap()
{
    return nullptr;
}
const AFX_MSGMAP* CWnd::GetMessageMap() const
{
    return &CWnd::messageMap;
}
const AFX_MSGMAP CWnd::messageMap = {&CWnd::_GetBaseMessageMap, &CWnd::_messageEntries[0]};
const AFX_MSGMAP_ENTRY CWnd::_messageEntries[] = {{0, 0, 0, 0, 0, nullptr}};

CWnd::CWnd() : m_hWnd(NULL) {}

// A window left over is destroyed; one that cannot be (it belongs to another
// thread) is at least forgotten, so that no message reaches a dead object.
CWnd::~CWnd()
{
    if (m_hWnd != NULL && !DestroyWindow() && m_hWnd != NULL)
        DetachObject(m_hWnd);
}

BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                  UINT nID, CCreateContext* pContext)
{
    if (pParentWnd == nullptr || pParentWnd->m_hWnd == NULL)
        return FALSE;
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, pParentWnd->m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)),
                    pContext);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam)
{
    if (m_hWnd != NULL)
        return FALSE;
    LPCSTR lpszClass = lpszClassName != nullptr ? lpszClassName : DefaultClass();
    if (lpszClass == nullptr)
        return FALSE;
    HWND hWnd;
    {
        CreationScope creating(this);
        hWnd = CreateWindowExA(dwExStyle, lpszClass, lpszWindowName, dwStyle, x, y, nWidth, nHeight, hWndParent,
                               nIDorHMenu, NULL, lpParam);
    }
    // A class of the caller's own with another procedure never attached us.
    if (hWnd != NULL && m_hWnd == NULL)
        Attach(this, hWnd);
    return hWnd != NULL;
}

// The object may be deleted by its own PostNcDestroy inside the call: only a
// window that was never detached (a class of another procedure) is detached
// here.
HWND CWnd::Detach()
{
    const HWND hWnd = m_hWnd;
    if (hWnd != NULL)
        DetachObject(hWnd);
    return hWnd;
}

BOOL CWnd::DestroyWindow()
{
    HWND hWnd = m_hWnd;
    if (hWnd == NULL)
        return FALSE;
    BOOL bResult = ::DestroyWindow(hWnd);
    if (bResult)
        DetachObject(hWnd);
    return bResult;
}

CWnd* PASCAL CWnd::FromHandlePermanent(HWND hWnd)
{
    return static_cast<CWnd*>(ZoqGetWindowObject(hWnd));
}

HWND CWnd::GetParentHwnd() const
{
    return ::GetParent(m_hWnd);
}

CWnd* CWnd::GetParent() const
{
    return FromHandlePermanent(GetParentHwnd());
}

int CWnd::GetDlgCtrlID() const
{
    return ::GetDlgCtrlID(m_hWnd);
}

DWORD CWnd::GetStyle() const
{
    return static_cast<DWORD>(GetWindowLongPtrA(m_hWnd, GWL_STYLE));
}

void CWnd::GetWindowText(CString& rString) const
{
    int nLength = GetWindowTextLengthA(m_hWnd);
    int nCopied = GetWindowTextA(m_hWnd, rString.GetBuffer(nLength), nLength + 1);
    rString.ReleaseBuffer(nCopied);
}

// Visible when it and every parent carry WS_VISIBLE.
BOOL CWnd::IsWindowVisible() const
{
    if (m_hWnd == NULL)
        return FALSE;
    for (HWND hWnd = m_hWnd; hWnd != NULL; hWnd = ::GetParent(hWnd))
        if ((GetWindowLongPtrA(hWnd, GWL_STYLE) & WS_VISIBLE) == 0)
            return FALSE;
    return TRUE;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostMessageA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessageA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT lResult = 0;
    if (!OnWndMsg(message, wParam, lParam, &lResult))
        lResult = DefWindowProc(message, wParam, lParam);
    return lResult;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    for (const AFX_MSGMAP* pMap = GetMessageMap(); pMap != nullptr;
         pMap = pMap->pfnGetBaseMap != nullptr ? pMap->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* pEntry = pMap->lpEntries; pEntry->pfn != nullptr; ++pEntry) {
            if (pEntry->nMessage == message) {
                *pResult = (this->*pEntry->pfn)(wParam, lParam);
                return TRUE;
            }
        }
    }
    return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    return DefWindowProc(t_current.message, t_current.wParam, t_current.lParam);
}

void CWnd::PostNcDestroy() {}

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    if (pWnd == nullptr && t_pWndInit != nullptr) {
        pWnd = t_pWndInit;
        t_pWndInit = nullptr;
        Attach(pWnd, hWnd);
    }
    if (pWnd == nullptr)
        return DefWindowProcA(hWnd, nMsg, wParam, lParam);
    CurrentMessageScope scope(nMsg, wParam, lParam);
    if (nMsg != WM_NCDESTROY)
        return pWnd->WindowProc(nMsg, wParam, lParam);
    // The end of the window: the object is detached, then told. Detached also
    // when its own handling throws, so that no dead handle stays in the map.
    LRESULT lResult;
    try {
        lResult = pWnd->WindowProc(nMsg, wParam, lParam);
    } catch (...) {
        DetachObject(hWnd);
        throw;
    }
    if (DetachObject(hWnd) != nullptr)
        pWnd->PostNcDestroy();
    return lResult;
}
