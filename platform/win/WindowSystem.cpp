// Windows, window classes and per-thread message queues.
//
// Locking: one mutex guards the window table (every window's fields and the
// class list); each queue has its own mutex and condition variable. No lock is
// ever held while a window procedure runs, so a procedure may create, destroy,
// post and send freely. A window's bAlive flag is guarded by its queue's mutex:
// PostMessageA checks it and queues under that lock, and DestroyWindow clears
// it and purges the window's messages under the same lock, so a post that races
// a destruction either fails or is purged, never dispatched.
#include "win/WindowSystem.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <strings.h>
#include <thread>
#include <unordered_map>
#include <vector>

#include "afx/Exception.h"
#include "win/FaultInjection.h"

namespace {

// As the original system, a queue takes at most this many posted messages;
// beyond it a post fails instead of growing without bound behind a dead loop.
constexpr size_t kMaxPostedMessages = 10000;
constexpr UINT kMinTimerMs = 10;

struct ThreadQueue {
    std::mutex lock;
    std::condition_variable arrived;
    // A vector, not a deque: its storage only grows, so once a program runs
    // steadily, posting and taking messages allocates nothing.
    std::vector<MSG> messages;
    bool bQuit = false;
    int nExitCode = 0;
    bool bClosed = false;  // the owning thread has ended
};

struct Window {
    HWND hWnd = NULL;
    WNDPROC pfnProc = nullptr;
    DWORD dwThreadId = 0;
    std::shared_ptr<ThreadQueue> queue;
    HWND hParent = NULL;
    std::vector<HWND> children;
    std::string text;
    LONG_PTR style = 0;
    LONG_PTR exStyle = 0;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    bool bDestroying = false;
    bool bAlive = true;  // guarded by queue->lock
};

struct WindowClass {
    std::string name;
    WNDPROC pfnProc;
};

// Leaked on purpose: windows may still be destroyed by static objects of
// other libraries after this file's statics would have gone.
struct WindowTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows;
    std::vector<WindowClass> classes;
    uintptr_t nNextHandle = 0x10000;
    std::map<DWORD, std::weak_ptr<ThreadQueue>> queues;
};

WindowTable& Table()
{
    static WindowTable& table = *new WindowTable;
    return table;
}

uintptr_t Key(HWND hWnd) { return reinterpret_cast<uintptr_t>(hWnd); }

std::shared_ptr<Window> FindLocked(HWND hWnd)
{
    auto it = Table().windows.find(Key(hWnd));
    return it == Table().windows.end() ? nullptr : it->second;
}

std::shared_ptr<Window> Find(HWND hWnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    return FindLocked(hWnd);
}

std::atomic<DWORD> g_nNextThreadId{1};
thread_local DWORD t_dwThreadId = 0;
thread_local ThreadQueue* t_pQueue = nullptr;
thread_local bool t_bQueueClosed = false;

// Closes the thread's queue when the thread ends: posts to its windows fail
// from then on instead of piling up where no loop will take them.
struct QueueCloser {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueCloser()
    {
        {
            std::lock_guard<std::mutex> guard(Table().lock);
            Table().queues.erase(t_dwThreadId);
        }
        {
            std::lock_guard<std::mutex> guard(queue->lock);
            queue->bClosed = true;
            queue->messages.clear();
        }
        t_pQueue = nullptr;
        t_bQueueClosed = true;
    }
};
thread_local std::unique_ptr<QueueCloser> t_pCloser;

std::shared_ptr<ThreadQueue> QueueOf(DWORD dwThreadId)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    auto it = Table().queues.find(dwThreadId);
    return it == Table().queues.end() ? nullptr : it->second.lock();
}

// The calling thread's queue, made on first use; NULL once the thread ends.
ThreadQueue* CurrentQueue()
{
    if (t_pQueue == nullptr && !t_bQueueClosed) {
        auto queue = std::make_shared<ThreadQueue>();
        {
            std::lock_guard<std::mutex> guard(Table().lock);
            Table().queues[GetCurrentThreadId()] = queue;
        }
        t_pCloser = std::make_unique<QueueCloser>();
        t_pCloser->queue = queue;
        t_pQueue = queue.get();
    }
    return t_pQueue;
}

std::shared_ptr<ThreadQueue> CurrentQueueShared()
{
    return CurrentQueue() == nullptr ? nullptr : t_pCloser->queue;
}

// A queue whose storage cannot grow refuses the post: posting threads (the
// sound drivers') must never see an exception.
BOOL Enqueue(ThreadQueue& queue, const Window* pWindow, const MSG& msg)
{
    std::lock_guard<std::mutex> guard(queue.lock);
    if (queue.bClosed || (pWindow != nullptr && !pWindow->bAlive) || queue.messages.size() >= kMaxPostedMessages)
        return FALSE;
    try {
        queue.messages.push_back(msg);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    queue.arrived.notify_one();
    return TRUE;
}

MSG MakeMsg(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    MSG msg{};
    msg.hwnd = hWnd;
    msg.message = nMsg;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    return msg;
}

bool Matches(const MSG& msg, HWND hWnd, UINT nMin, UINT nMax)
{
    if (hWnd == reinterpret_cast<HWND>(-1)) {
        if (msg.hwnd != NULL)
            return false;
    } else if (hWnd != NULL && msg.hwnd != hWnd) {
        return false;
    }
    return (nMin == 0 && nMax == 0) || (msg.message >= nMin && msg.message <= nMax);
}

// Takes (or copies) the first matching message; a pending quit comes after
// every posted message. Called with the lock held.
bool TakeLocked(ThreadQueue& queue, MSG* pMsg, HWND hWnd, UINT nMin, UINT nMax, bool bRemove)
{
    auto it = std::find_if(queue.messages.begin(), queue.messages.end(),
                           [&](const MSG& msg) { return Matches(msg, hWnd, nMin, nMax); });
    if (it != queue.messages.end()) {
        *pMsg = *it;
        if (bRemove)
            queue.messages.erase(it);
        return true;
    }
    // As on the original system, a quit passes every range filter but no
    // window filter.
    bool bQuitWanted = hWnd == NULL || hWnd == reinterpret_cast<HWND>(-1);
    if (queue.bQuit && bQuitWanted) {
        *pMsg = MakeMsg(NULL, WM_QUIT, static_cast<WPARAM>(queue.nExitCode), 0);
        if (bRemove)
            queue.bQuit = false;
        return true;
    }
    return false;
}

// A filter window must be a live window of the calling thread.
bool IsValidFilter(HWND hWnd)
{
    if (hWnd == NULL || hWnd == reinterpret_cast<HWND>(-1))
        return true;
    auto pWindow = Find(hWnd);
    return pWindow != nullptr && pWindow->dwThreadId == GetCurrentThreadId();
}

// ---- timers ----------------------------------------------------------------

struct Timer {
    HWND hWnd;
    UINT_PTR nId;
    std::shared_ptr<ThreadQueue> queue;  // for a thread timer (hWnd NULL)
    TIMERPROC pfnProc;
    std::chrono::milliseconds interval;
    std::chrono::steady_clock::time_point due;
};

// One thread serves every timer; it posts WM_TIMER and, as the original
// system, never queues a second one for a timer whose last is still pending.
class TimerThread {
public:
    UINT_PTR Set(HWND hWnd, UINT_PTR nId, UINT uElapse, TIMERPROC pfnProc)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (hWnd == NULL)
            nId = m_nNextThreadTimerId++;
        Remove(hWnd, nId);
        auto interval = std::chrono::milliseconds(std::max(uElapse, kMinTimerMs));
        auto queue = hWnd == NULL ? CurrentQueueShared() : nullptr;
        m_timers.push_back(Timer{hWnd, nId, queue, pfnProc, interval, std::chrono::steady_clock::now() + interval});
        if (!m_bStarted) {
            m_bStarted = true;
            std::thread([this] { Run(); }).detach();
        }
        m_changed.notify_one();
        return nId;
    }

    bool Kill(HWND hWnd, UINT_PTR nId)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return Remove(hWnd, nId);
    }

    // Only a timer's own procedure is ever called from a WM_TIMER message:
    // a posted WM_TIMER cannot make dispatch jump to an address of its choice.
    bool IsTimerProc(HWND hWnd, UINT_PTR nId, TIMERPROC pfnProc)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::any_of(m_timers.begin(), m_timers.end(), [&](const Timer& t) {
            return t.hWnd == hWnd && t.nId == nId && t.pfnProc == pfnProc;
        });
    }

    void KillAll(HWND hWnd)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.hWnd == hWnd; }),
                       m_timers.end());
    }

private:
    bool Remove(HWND hWnd, UINT_PTR nId)
    {
        auto it = std::find_if(m_timers.begin(), m_timers.end(),
                               [&](const Timer& t) { return t.hWnd == hWnd && t.nId == nId; });
        if (it == m_timers.end())
            return false;
        m_timers.erase(it);
        return true;
    }

    void Run()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;) {
            if (m_timers.empty()) {
                m_changed.wait(guard);
                continue;
            }
            auto next = std::min_element(m_timers.begin(), m_timers.end(),
                                         [](const Timer& a, const Timer& b) { return a.due < b.due; });
            auto now = std::chrono::steady_clock::now();
            if (next->due > now) {
                m_changed.wait_until(guard, next->due);
                continue;
            }
            next->due = std::max(next->due + next->interval, now);
            Fire(*next);
        }
    }

    static void Fire(const Timer& timer)
    {
        std::shared_ptr<ThreadQueue> queue = timer.queue;
        std::shared_ptr<Window> pWindow;
        if (timer.hWnd != NULL) {
            pWindow = Find(timer.hWnd);
            if (pWindow == nullptr)
                return;
            queue = pWindow->queue;
        }
        if (queue == nullptr)
            return;
        MSG msg = MakeMsg(timer.hWnd, WM_TIMER, timer.nId, reinterpret_cast<LPARAM>(timer.pfnProc));
        {
            std::lock_guard<std::mutex> guard(queue->lock);
            bool bPending = std::any_of(queue->messages.begin(), queue->messages.end(), [&](const MSG& m) {
                return m.message == WM_TIMER && m.hwnd == timer.hWnd && m.wParam == timer.nId;
            });
            if (bPending)
                return;
        }
        Enqueue(*queue, pWindow.get(), msg);
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Timer> m_timers;
    bool m_bStarted = false;
    UINT_PTR m_nNextThreadTimerId = 1;
};

TimerThread& Timers()
{
    static TimerThread& timers = *new TimerThread;
    return timers;
}

void PurgeTimerMessages(ThreadQueue& queue, HWND hWnd, UINT_PTR nId)
{
    std::lock_guard<std::mutex> guard(queue.lock);
    auto& messages = queue.messages;
    messages.erase(std::remove_if(messages.begin(), messages.end(),
                                  [&](const MSG& m) {
                                      return m.message == WM_TIMER && m.hwnd == hWnd && m.wParam == nId;
                                  }),
                   messages.end());
}

// ---- destruction -----------------------------------------------------------

std::shared_ptr<Window> FirstChildToDestroy(const Window& window)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    for (HWND hChild : window.children) {
        auto pChild = FindLocked(hChild);
        if (pChild != nullptr && !pChild->bDestroying)
            return pChild;
    }
    return nullptr;
}

// Takes the window out of the table, its parent, the timers and its queue.
// Runs even when a procedure's exception leaves the destruction, so that the
// handle always dies.
void Unlink(Window& window)
{
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        Table().windows.erase(Key(window.hWnd));
        if (auto pParent = FindLocked(window.hParent)) {
            auto& siblings = pParent->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), window.hWnd), siblings.end());
        }
    }
    Timers().KillAll(window.hWnd);
    std::lock_guard<std::mutex> guard(window.queue->lock);
    window.bAlive = false;
    auto& messages = window.queue->messages;
    messages.erase(std::remove_if(messages.begin(), messages.end(), [&](const MSG& m) { return m.hwnd == window.hWnd; }),
                   messages.end());
}

struct UnlinkOnExit {
    Window& window;
    ~UnlinkOnExit() { Unlink(window); }
};

// Children first, deepest first; each window gets WM_DESTROY, then
// WM_NCDESTROY. A window being destroyed takes no new children, and a child
// that a handler destroys on its own is skipped.
void DestroyTree(const std::shared_ptr<Window>& pWindow)
{
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        pWindow->bDestroying = true;
    }
    UnlinkOnExit unlink{*pWindow};
    while (auto pChild = FirstChildToDestroy(*pWindow))
        DestroyTree(pChild);
    pWindow->pfnProc(pWindow->hWnd, WM_DESTROY, 0, 0);
    pWindow->pfnProc(pWindow->hWnd, WM_NCDESTROY, 0, 0);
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

// Enters a new window into the table, or gives NULL when its class or parent
// does not allow it. A parent must be a live window of the calling thread.
std::shared_ptr<Window> NewWindow(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, DWORD dwExStyle,
                                  HWND hWndParent, HMENU hMenu)
{
    auto queue = CurrentQueueShared();
    if (lpClassName == nullptr || queue == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(Table().lock);
    WNDPROC pfnProc = FindClassLocked(lpClassName);
    std::shared_ptr<Window> pParent = hWndParent == NULL ? nullptr : FindLocked(hWndParent);
    if (pfnProc == nullptr || (hWndParent != NULL && pParent == nullptr))
        return nullptr;
    if (pParent != nullptr && (pParent->bDestroying || pParent->dwThreadId != GetCurrentThreadId()))
        return nullptr;
    if ((dwStyle & WS_CHILD) && pParent == nullptr)
        return nullptr;
    auto pWindow = std::make_shared<Window>();
    pWindow->hWnd = reinterpret_cast<HWND>(Table().nNextHandle);
    pWindow->pfnProc = pfnProc;
    pWindow->dwThreadId = GetCurrentThreadId();
    pWindow->queue = queue;
    pWindow->hParent = hWndParent;
    pWindow->text = lpWindowName != nullptr ? lpWindowName : "";
    pWindow->style = static_cast<LONG_PTR>(dwStyle);
    pWindow->exStyle = static_cast<LONG_PTR>(dwExStyle);
    pWindow->id = (dwStyle & WS_CHILD) ? reinterpret_cast<LONG_PTR>(hMenu) : 0;
    // Room first, so that the window enters the table and its parent's list
    // together or not at all.
    if (pParent != nullptr)
        pParent->children.reserve(pParent->children.size() + 1);
    Table().windows.emplace(Key(pWindow->hWnd), pWindow);
    if (pParent != nullptr)
        pParent->children.push_back(pWindow->hWnd);
    Table().nNextHandle += 4;
    return pWindow;
}

// ---- console control -------------------------------------------------------

// The signal handler only writes the signal's number into a pipe; a thread of
// its own reads it and calls the handlers, newest first, as the original
// system did. When none handles it, the signal's original action is restored
// and the signal raised again, so the process ends as it would have.
class ConsoleControl {
public:
    BOOL Change(PHANDLER_ROUTINE pfnHandler, BOOL bAdd)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!Install())
            return FALSE;
        if (pfnHandler == nullptr) {
            m_bIgnoreCtrlC = bAdd != FALSE;
            return TRUE;
        }
        if (bAdd) {
            m_handlers.push_back(pfnHandler);
            return TRUE;
        }
        auto it = std::find(m_handlers.rbegin(), m_handlers.rend(), pfnHandler);
        if (it == m_handlers.rend())
            return FALSE;
        m_handlers.erase(std::next(it).base());
        return TRUE;
    }

private:
    static void OnSignal(int nSignal)
    {
        int nSavedErrno = errno;
        unsigned char byte = static_cast<unsigned char>(nSignal);
        ssize_t nWritten = write(s_writeFd, &byte, 1);
        (void)nWritten;
        errno = nSavedErrno;
    }

    bool Install()
    {
        if (m_bInstalled)
            return true;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        s_writeFd = fds[1];
        m_readFd = fds[0];
        for (size_t i = 0; i < kSignals; ++i)
            Hook(kSignal[i], &m_old[i]);
        std::thread([this] { Run(); }).detach();
        m_bInstalled = true;
        return true;
    }

    // Also a signal that the process inherited as ignored (a background job
    // of a shell without job control): a program that asks for the console's
    // events is stopped with kill -INT as well as with Ctrl-C.
    static void Hook(int nSignal, struct sigaction* pOld)
    {
        struct sigaction action {};
        action.sa_handler = &ConsoleControl::OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(nSignal, &action, pOld);
    }

    void Run()
    {
        unsigned char byte;
        for (;;) {
            ssize_t n = read(m_readFd, &byte, 1);
            if (n == 1)
                Deliver(byte);
            else if (n < 0 && errno != EINTR)
                return;
        }
    }

    void Deliver(int nSignal)
    {
        // A terminal that goes away closes the console; a quit breaks, as kill does.
        DWORD dwType = nSignal == SIGINT ? CTRL_C_EVENT : nSignal == SIGHUP ? CTRL_CLOSE_EVENT : CTRL_BREAK_EVENT;
        std::vector<PHANDLER_ROUTINE> handlers;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (dwType == CTRL_C_EVENT && m_bIgnoreCtrlC)
                return;
            handlers.assign(m_handlers.rbegin(), m_handlers.rend());
        }
        for (PHANDLER_ROUTINE pfnHandler : handlers)
            if (pfnHandler(dwType))
                return;
        for (size_t i = 0; i < kSignals; ++i)
            if (kSignal[i] == nSignal)
                sigaction(nSignal, &m_old[i], nullptr);
        kill(getpid(), nSignal);
    }

    static int s_writeFd;
    std::mutex m_lock;
    std::vector<PHANDLER_ROUTINE> m_handlers;
    bool m_bIgnoreCtrlC = false;
    bool m_bInstalled = false;
    int m_readFd = -1;
    static constexpr size_t kSignals = 4;
    static constexpr int kSignal[kSignals] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction m_old[kSignals] {};
};

int ConsoleControl::s_writeFd = -1;

ConsoleControl& Console()
{
    static ConsoleControl& console = *new ConsoleControl;
    return console;
}

}  // namespace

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

HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int x, int y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam)
{
    if (zoq::fault::ShouldFail("CreateWindow"))
        return NULL;
    std::shared_ptr<Window> pWindow;
    try {
        pWindow = NewWindow(lpClassName, lpWindowName, dwStyle, dwExStyle, hWndParent, hMenu);
    } catch (const std::bad_alloc&) {
        return NULL;  // no room for the window's record: it was never made
    }
    if (pWindow == nullptr)
        return NULL;
    CREATESTRUCTA cs{lpParam, hInstance, hMenu, hWndParent, nHeight, nWidth, y, x,
                     static_cast<LONG>(dwStyle), lpWindowName, lpClassName, dwExStyle};
    HWND hWnd = pWindow->hWnd;
    LPARAM lParam = reinterpret_cast<LPARAM>(&cs);
    LRESULT lNcCreate;
    try {
        lNcCreate = pWindow->pfnProc(hWnd, WM_NCCREATE, 0, lParam);
    } catch (...) {
        Unlink(*pWindow);
        throw;
    }
    if (!lNcCreate) {
        // Never created: the procedure hears only the end of it.
        UnlinkOnExit unlink{*pWindow};
        pWindow->pfnProc(hWnd, WM_NCDESTROY, 0, 0);
        return NULL;
    }
    LRESULT lCreate;
    try {
        lCreate = pWindow->pfnProc(hWnd, WM_CREATE, 0, lParam);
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
    auto pWindow = Find(hWnd);
    if (pWindow == nullptr || pWindow->dwThreadId != GetCurrentThreadId())
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        if (pWindow->bDestroying)
            return FALSE;
    }
    DestroyTree(pWindow);
    return TRUE;
}

BOOL IsWindow(HWND hWnd) { return Find(hWnd) != nullptr; }

HWND GetParent(HWND hWnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    auto pWindow = FindLocked(hWnd);
    return pWindow == nullptr ? NULL : pWindow->hParent;
}

int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount)
{
    if (lpString == nullptr || nMaxCount <= 0)
        return 0;
    std::lock_guard<std::mutex> guard(Table().lock);
    auto pWindow = FindLocked(hWnd);
    size_t nCopy = pWindow == nullptr ? 0 : std::min(pWindow->text.size(), static_cast<size_t>(nMaxCount - 1));
    if (nCopy > 0)
        memcpy(lpString, pWindow->text.data(), nCopy);
    lpString[nCopy] = '\0';
    return static_cast<int>(nCopy);
}

int GetWindowTextLengthA(HWND hWnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    auto pWindow = FindLocked(hWnd);
    return pWindow == nullptr ? 0 : static_cast<int>(pWindow->text.size());
}

// A window of the calling thread hears WM_SETTEXT, as on the original system;
// another thread's window has its text set directly.
BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString)
{
    auto pWindow = Find(hWnd);
    if (pWindow == nullptr)
        return FALSE;
    if (pWindow->dwThreadId == GetCurrentThreadId())
        return SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) != 0;
    std::lock_guard<std::mutex> guard(Table().lock);
    pWindow->text = lpString != nullptr ? lpString : "";
    return TRUE;
}

int GetDlgCtrlID(HWND hWnd) { return static_cast<int>(GetWindowLongPtrA(hWnd, GWLP_ID)); }

namespace {

LONG_PTR* WindowLongLocked(Window& window, int nIndex)
{
    switch (nIndex) {
    case GWL_STYLE:
        return &window.style;
    case GWL_EXSTYLE:
        return &window.exStyle;
    case GWLP_ID:
        return &window.id;
    case GWLP_USERDATA:
        return &window.userData;
    default:
        return nullptr;
    }
}

}  // namespace

LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    auto pWindow = FindLocked(hWnd);
    LONG_PTR* pValue = pWindow == nullptr ? nullptr : WindowLongLocked(*pWindow, nIndex);
    return pValue == nullptr ? 0 : *pValue;
}

LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    auto pWindow = FindLocked(hWnd);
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
    auto pWindow = FindLocked(hWnd);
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
    auto pWindow = FindLocked(hWnd);
    return pWindow != nullptr && (pWindow->style & WS_DISABLED) == 0;
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId)
{
    auto pWindow = Find(hWnd);
    if (pWindow == nullptr)
        return 0;
    if (lpdwProcessId != nullptr)
        *lpdwProcessId = static_cast<DWORD>(getpid());
    return pWindow->dwThreadId;
}

// Thread ids are counted from 1 and never reused, unlike the kernel's.
DWORD GetCurrentThreadId()
{
    if (t_dwThreadId == 0)
        t_dwThreadId = g_nNextThreadId.fetch_add(1);
    return t_dwThreadId;
}

LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    switch (Msg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_SETTEXT: {
        std::lock_guard<std::mutex> guard(Table().lock);
        auto pWindow = FindLocked(hWnd);
        if (pWindow == nullptr)
            return FALSE;
        LPCSTR lpText = reinterpret_cast<LPCSTR>(lParam);
        pWindow->text = lpText != nullptr ? lpText : "";
        return TRUE;
    }
    case WM_GETTEXT:
        return GetWindowTextA(hWnd, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return GetWindowTextLengthA(hWnd);
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    default:
        return 0;
    }
}

// ---- messages --------------------------------------------------------------

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (hWnd == NULL)
        return PostThreadMessageA(GetCurrentThreadId(), Msg, wParam, lParam);
    auto pWindow = Find(hWnd);
    if (pWindow == nullptr)
        return FALSE;
    return Enqueue(*pWindow->queue, pWindow.get(), MakeMsg(hWnd, Msg, wParam, lParam));
}

BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    auto queue = QueueOf(idThread);
    return queue != nullptr && Enqueue(*queue, nullptr, MakeMsg(NULL, Msg, wParam, lParam));
}

// Only a window of the calling thread can be sent to: there is no cross-thread
// send, and a send to another thread's window gives 0 without running anything.
LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    auto pWindow = Find(hWnd);
    if (pWindow == nullptr || pWindow->dwThreadId != GetCurrentThreadId())
        return 0;
    return pWindow->pfnProc(hWnd, Msg, wParam, lParam);
}

// -1 for a filter window that is not a live window of this thread, as on the
// original system.
BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    ThreadQueue* pQueue = CurrentQueue();
    if (lpMsg == nullptr || pQueue == nullptr || !IsValidFilter(hWnd))
        return -1;
    std::unique_lock<std::mutex> guard(pQueue->lock);
    pQueue->arrived.wait(guard, [&] { return TakeLocked(*pQueue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true); });
    return lpMsg->message != WM_QUIT;
}

BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    ThreadQueue* pQueue = CurrentQueue();
    if (lpMsg == nullptr || pQueue == nullptr || !IsValidFilter(hWnd))
        return FALSE;
    std::lock_guard<std::mutex> guard(pQueue->lock);
    return TakeLocked(*pQueue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0);
}

LRESULT DispatchMessageA(const MSG* lpMsg)
{
    if (lpMsg == nullptr)
        return 0;
    try {
        if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
            auto pfnTimer = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
            if (Timers().IsTimerProc(lpMsg->hwnd, lpMsg->wParam, pfnTimer))
                pfnTimer(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
            return 0;
        }
        // A window gone since the message was taken, or one of another
        // thread, hears nothing.
        auto pWindow = Find(lpMsg->hwnd);
        if (pWindow == nullptr || pWindow->dwThreadId != GetCurrentThreadId())
            return 0;
        return pWindow->pfnProc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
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

void PostQuitMessage(int nExitCode)
{
    ThreadQueue* pQueue = CurrentQueue();
    if (pQueue == nullptr)
        return;
    std::lock_guard<std::mutex> guard(pQueue->lock);
    pQueue->bQuit = true;
    pQueue->nExitCode = nExitCode;
    pQueue->arrived.notify_one();
}

// ---- timers, time ----------------------------------------------------------

// A window timer must name a live window of the calling thread; a thread
// timer (hWnd NULL) gets a new id and posts to the calling thread.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc)
{
    if (hWnd != NULL) {
        auto pWindow = Find(hWnd);
        if (pWindow == nullptr || pWindow->dwThreadId != GetCurrentThreadId())
            return 0;
        Timers().Set(hWnd, nIDEvent, uElapse, lpTimerFunc);
        return nIDEvent == 0 ? 1 : nIDEvent;
    }
    if (CurrentQueue() == nullptr)
        return 0;
    return Timers().Set(NULL, 0, uElapse, lpTimerFunc);
}

// Also drops the timer's message that is still queued.
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent)
{
    if (!Timers().Kill(hWnd, uIDEvent))
        return FALSE;
    std::shared_ptr<ThreadQueue> queue;
    if (hWnd == NULL) {
        queue = CurrentQueueShared();
    } else if (auto pWindow = Find(hWnd)) {
        queue = pWindow->queue;
    }
    if (queue != nullptr)
        PurgeTimerMessages(*queue, hWnd, uIDEvent);
    return TRUE;
}

DWORD GetTickCount()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void Sleep(DWORD dwMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds)); }

// ---- console ---------------------------------------------------------------

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add) { return Console().Change(HandlerRoutine, Add); }

BOOL ZoqIsTerminal(int nStream) { return isatty(nStream) == 1; }
