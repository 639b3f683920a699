// Windows and their handle table: window classes, creation, destruction and
// each window's properties.
//
// Locking: one mutex guards the table (the records' fields that only the
// slower calls read, the free slots and the class list). It is never held
// while a window procedure runs, so a procedure may create, destroy, post and
// send freely. A window's handle is cleared under its queue's mutex as well:
// PostMessageA checks it and queues under that lock, and DestroyWindow clears
// it and purges the window's messages under the same lock, so a post that
// races a destruction either fails or is purged, never dispatched.
#include "win/WindowTable.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "win/ClassLibraryHooks.h"
#include "win/FaultInjection.h"
#include "win/MessageQueue.h"
#include "win/Timers.h"

namespace zoq::win {

std::atomic<Window*> g_windowChunks[kMaxChunks] = {};

}  // namespace zoq::win

using namespace zoq::win;

namespace {

struct WindowClass {
    std::string name;
    WNDPROC pfnProc;
};

// Leaked on purpose: windows may still be destroyed by static objects of
// other libraries after this file's statics would have gone.
struct WindowTable {
    std::mutex lock;
    size_t nSlotsMade = 0;
    std::vector<uint32_t> freeSlots;
    uint64_t nNextSerial = 1;
    std::vector<WindowClass> classes;
};

WindowTable& Table()
{
    static WindowTable& table = *new WindowTable;
    return table;
}

uint32_t SlotNumber(HWND hWnd)
{
    return static_cast<uint32_t>((HandleKey(hWnd) >> 2) & kSlotMask);
}

// ---- destruction -----------------------------------------------------------

HWND FirstChildToDestroy(HWND hWnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    Window* pWindow = LiveWindow(hWnd);
    if (pWindow == nullptr)
        return NULL;
    for (HWND hChild : pWindow->children) {
        Window* pChild = LiveWindow(hChild);
        if (pChild != nullptr && !pChild->bDestroying)
            return hChild;
    }
    return NULL;
}

// Takes the window out of its queue, its parent and the timers, and gives its
// slot back. Runs even when a procedure's exception leaves the destruction,
// so that the handle always dies; a window already gone is left alone.
void Unlink(HWND hWnd)
{
    {
        std::lock_guard<std::mutex> tableGuard(Table().lock);
        Window* pWindow = LiveWindow(hWnd);
        if (pWindow == nullptr)
            return;
        EndWindow(*pWindow->queue.load(std::memory_order_relaxed), *pWindow);
        if (Window* pParent = LiveWindow(pWindow->hParent)) {
            auto& siblings = pParent->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), hWnd), siblings.end());
        }
        pWindow->pObject.store(nullptr, std::memory_order_relaxed);
        std::vector<HWND>().swap(pWindow->children);
        std::string().swap(pWindow->text);
        Table().freeSlots.push_back(SlotNumber(hWnd));
    }
    KillWindowTimers(hWnd);
}

struct UnlinkOnExit {
    HWND hWnd;
    ~UnlinkOnExit() { Unlink(hWnd); }
};

// Children first, deepest first; each window gets WM_DESTROY, then
// WM_NCDESTROY. A window being destroyed takes no new children, and a child
// that a handler destroys on its own is skipped. Only the owning thread gets
// here, so the window stays until its own Unlink.
void DestroyTree(Window& window)
{
    HWND hWnd = window.Handle();
    WNDPROC pfnProc = window.pfnProc.load(std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        window.bDestroying = true;
    }
    UnlinkOnExit unlink{hWnd};
    while (HWND hChild = FirstChildToDestroy(hWnd))
        DestroyTree(*LiveWindow(hChild));
    pfnProc(hWnd, WM_DESTROY, 0, 0);
    pfnProc(hWnd, WM_NCDESTROY, 0, 0);
}

// ---- creation --------------------------------------------------------------

WNDPROC FindClassLocked(LPCSTR lpClassName)
{
    auto& classes = Table().classes;
    uintptr_t nAtom = reinterpret_cast<uintptr_t>(lpClassName);
    if (nAtom < 0x10000)
        return nAtom >= 1 && nAtom <= classes.size() ? classes[nAtom - 1].pfnProc : nullptr;
    for (const WindowClass& cls : classes)
        if (strcasecmp(cls.name.c_str(), lpClassName) == 0)
            return cls.pfnProc;
    return nullptr;
}

// A free slot's record, or a new one's; NULL when every slot is taken. The
// room to give the slot back is made here, so that a destruction never
// allocates. Called with the table's lock held.
Window* TakeSlotLocked(uint32_t* pnSlot)
{
    auto& table = Table();
    if (table.freeSlots.empty()) {
        if (table.nSlotsMade == kMaxChunks * kChunkSlots)
            return nullptr;
        table.freeSlots.reserve(table.nSlotsMade + 1);
        if (table.nSlotsMade % kChunkSlots == 0)
            g_windowChunks[table.nSlotsMade / kChunkSlots].store(new Window[kChunkSlots], std::memory_order_release);
        table.freeSlots.push_back(static_cast<uint32_t>(table.nSlotsMade++));
    }
    *pnSlot = table.freeSlots.back();
    table.freeSlots.pop_back();
    return SlotOf(uintptr_t(*pnSlot) << 2);
}

// Enters a new window into the table and gives its handle, or NULL when its
// class or parent does not allow it. A parent must be a live window of the
// calling thread.
HWND NewWindow(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, DWORD dwExStyle, HWND hWndParent, HMENU hMenu)
{
    ThreadQueue* pQueue = CurrentQueue();
    if (lpClassName == nullptr || pQueue == nullptr)
        return NULL;
    std::lock_guard<std::mutex> guard(Table().lock);
    WNDPROC pfnProc = FindClassLocked(lpClassName);
    Window* pParent = hWndParent == NULL ? nullptr : LiveWindow(hWndParent);
    if (pfnProc == nullptr || (hWndParent != NULL && pParent == nullptr))
        return NULL;
    if (pParent != nullptr && (pParent->bDestroying || pParent->dwThreadId != GetCurrentThreadId()))
        return NULL;
    if ((dwStyle & WS_CHILD) && pParent == nullptr)
        return NULL;
    // Room first, so that the window enters the table and its parent's list
    // together or not at all.
    std::string text = lpWindowName != nullptr ? lpWindowName : "";
    if (pParent != nullptr)
        pParent->children.reserve(pParent->children.size() + 1);
    uint32_t nSlot;
    Window* pWindow = TakeSlotLocked(&nSlot);
    if (pWindow == nullptr)
        return NULL;
    HWND hWnd = reinterpret_cast<HWND>(((Table().nNextSerial++ << kSlotBits) | nSlot) << 2);
    pWindow->pfnProc.store(pfnProc, std::memory_order_relaxed);
    pWindow->dwThreadId.store(GetCurrentThreadId(), std::memory_order_relaxed);
    pWindow->queue.store(pQueue, std::memory_order_relaxed);
    pWindow->pObject.store(nullptr, std::memory_order_relaxed);
    pWindow->hParent = hWndParent;
    pWindow->text = std::move(text);
    pWindow->style = static_cast<LONG_PTR>(dwStyle);
    pWindow->exStyle = static_cast<LONG_PTR>(dwExStyle);
    pWindow->id = (dwStyle & WS_CHILD) ? reinterpret_cast<LONG_PTR>(hMenu) : 0;
    pWindow->userData = 0;
    pWindow->bDestroying = false;
    AddWindow(*pQueue);
    pWindow->handle.store(HandleKey(hWnd), std::memory_order_release);
    if (pParent != nullptr)
        pParent->children.push_back(hWnd);
    return hWnd;
}

LONG_PTR* WindowLongLocked(Window& window, int nIndex)
{
    switch (nIndex) {
    case GWL_STYLE: return &window.style;
    case GWL_EXSTYLE: return &window.exStyle;
    case GWLP_ID: return &window.id;
    case GWLP_USERDATA: return &window.userData;
    default: return nullptr;
    }
}

}  // namespace

void zoq::win::LockTableForFork()
{
    Table().lock.lock();
}

void zoq::win::UnlockTableForFork()
{
    Table().lock.unlock();
}

// ---- classes and windows ---------------------------------------------------

WORD RegisterClassA(const WNDCLASSA* pClass)
{
    if (pClass == nullptr || pClass->lpfnWndProc == nullptr || pClass->lpszClassName == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(Table().lock);
    auto& classes = Table().classes;
    if (FindClassLocked(pClass->lpszClassName) != nullptr || classes.size() >= 0xBFFF)
        return 0;
    classes.push_back(WindowClass{pClass->lpszClassName, pClass->lpfnWndProc});
    return static_cast<WORD>(classes.size());
}

HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int x, int y, int nWidth,
                     int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam)
{
    if (zoq::fault::ShouldFail("CreateWindow"))
        return NULL;
    HWND hWnd;
    try {
        hWnd = NewWindow(lpClassName, lpWindowName, dwStyle, dwExStyle, hWndParent, hMenu);
    } catch (const std::bad_alloc&) {
        return NULL;  // no room for the window's record: it was never made
    }
    if (hWnd == NULL)
        return NULL;
    WNDPROC pfnProc = LiveWindow(hWnd)->pfnProc.load(std::memory_order_relaxed);
    CREATESTRUCTA cs{lpParam,      hInstance,   hMenu,    hWndParent, nHeight, nWidth, y, x, static_cast<LONG>(dwStyle),
                     lpWindowName, lpClassName, dwExStyle};
    LPARAM lParam = reinterpret_cast<LPARAM>(&cs);
    LRESULT lNcCreate;
    try {
        lNcCreate = pfnProc(hWnd, WM_NCCREATE, 0, lParam);
    } catch (...) {
        Unlink(hWnd);
        throw;
    }
    if (!lNcCreate) {
        // Never created: the procedure hears only the end of it.
        UnlinkOnExit unlink{hWnd};
        pfnProc(hWnd, WM_NCDESTROY, 0, 0);
        return NULL;
    }
    LRESULT lCreate;
    try {
        lCreate = pfnProc(hWnd, WM_CREATE, 0, lParam);
    } catch (...) {
        DestroyWindow(hWnd);
        throw;
    }
    if (lCreate == -1) {
        DestroyWindow(hWnd);
        return NULL;
    }
    return IsWindow(hWnd) ? hWnd : NULL;
}

BOOL DestroyWindow(HWND hWnd)
{
    Window* pWindow = OwnWindow(hWnd);
    if (pWindow == nullptr)
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        if (pWindow->bDestroying)
            return FALSE;
    }
    DestroyTree(*pWindow);
    return TRUE;
}

BOOL IsWindow(HWND hWnd)
{
    return LiveWindow(hWnd) != nullptr;
}

HWND GetParent(HWND hWnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    Window* pWindow = LiveWindow(hWnd);
    return pWindow == nullptr ? NULL : pWindow->hParent;
}

int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount)
{
    if (lpString == nullptr || nMaxCount <= 0)
        return 0;
    std::lock_guard<std::mutex> guard(Table().lock);
    Window* pWindow = LiveWindow(hWnd);
    size_t nCopy = pWindow == nullptr ? 0 : std::min(pWindow->text.size(), static_cast<size_t>(nMaxCount - 1));
    if (nCopy > 0)
        memcpy(lpString, pWindow->text.data(), nCopy);
    lpString[nCopy] = '\0';
    return static_cast<int>(nCopy);
}

int GetWindowTextLengthA(HWND hWnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    Window* pWindow = LiveWindow(hWnd);
    return pWindow == nullptr ? 0 : static_cast<int>(pWindow->text.size());
}

// A window of the calling thread hears WM_SETTEXT, as on the original system;
// another thread's window has its text set directly.
BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString)
{
    if (OwnWindow(hWnd) != nullptr)
        return SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) != 0;
    std::lock_guard<std::mutex> guard(Table().lock);
    Window* pWindow = LiveWindow(hWnd);
    if (pWindow == nullptr)
        return FALSE;
    pWindow->text = lpString != nullptr ? lpString : "";
    return TRUE;
}

int GetDlgCtrlID(HWND hWnd)
{
    return static_cast<int>(GetWindowLongPtrA(hWnd, GWLP_ID));
}

LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    Window* pWindow = LiveWindow(hWnd);
    LONG_PTR* pValue = pWindow == nullptr ? nullptr : WindowLongLocked(*pWindow, nIndex);
    return pValue == nullptr ? 0 : *pValue;
}

LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    Window* pWindow = LiveWindow(hWnd);
    LONG_PTR* pValue = pWindow == nullptr ? nullptr : WindowLongLocked(*pWindow, nIndex);
    if (pValue == nullptr)
        return 0;
    LONG_PTR old = *pValue;
    *pValue = dwNewLong;
    return old;
}

// Nonzero when the window was disabled before.
BOOL EnableWindow(HWND hWnd, BOOL bEnable)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    Window* pWindow = LiveWindow(hWnd);
    if (pWindow == nullptr)
        return FALSE;
    BOOL bWasDisabled = (pWindow->style & WS_DISABLED) != 0;
    if (bEnable)
        pWindow->style &= ~static_cast<LONG_PTR>(WS_DISABLED);
    else
        pWindow->style |= WS_DISABLED;
    return bWasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    Window* pWindow = LiveWindow(hWnd);
    return pWindow != nullptr && (pWindow->style & WS_DISABLED) == 0;
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    Window* pWindow = LiveWindow(hWnd);
    if (pWindow == nullptr)
        return 0;
    if (lpdwProcessId != nullptr)
        *lpdwProcessId = static_cast<DWORD>(getpid());
    return pWindow->dwThreadId.load(std::memory_order_relaxed);
}

LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    switch (Msg) {
    case WM_NCCREATE: return TRUE;
    case WM_SETTEXT: {
        std::lock_guard<std::mutex> guard(Table().lock);
        Window* pWindow = LiveWindow(hWnd);
        if (pWindow == nullptr)
            return FALSE;
        LPCSTR lpText = reinterpret_cast<LPCSTR>(lParam);
        pWindow->text = lpText != nullptr ? lpText : "";
        return TRUE;
    }
    case WM_GETTEXT: return GetWindowTextA(hWnd, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH: return GetWindowTextLengthA(hWnd);
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    default: return 0;
    }
}

// ---- the class library's object -------------------------------------------

void ZoqSetWindowObject(HWND hWnd, void* pObject)
{
    if (Window* pWindow = LiveWindow(hWnd))
        pWindow->pObject.store(pObject, std::memory_order_release);
}

// The object is read between two looks at the handle, so that a record that
// went to a new window meanwhile gives nothing.
void* ZoqGetWindowObject(HWND hWnd)
{
    Window* pWindow = LiveWindow(hWnd);
    if (pWindow == nullptr)
        return nullptr;
    void* pObject = pWindow->pObject.load(std::memory_order_acquire);
    return StillNames(*pWindow, hWnd) ? pObject : nullptr;
}
