// Windows, window classes and per-thread message queues.
//
// Locking: one mutex guards the window table (the records' fields that only
// the slower calls read, the free slots, the class list and the thread
// queues); each queue has its own mutex and condition variable. No lock is
// ever held while a window procedure runs, so a procedure may create,
// destroy, post and send freely.
//
// The message path (post, dispatch, send) takes no table lock: window records
// and queues live in storage that is never freed, a handle names its record's
// slot, and a record found for a handle counts only while it still holds that
// handle. A window's handle is cleared under its queue's mutex: PostMessageA
// checks it and queues under that lock, and DestroyWindow clears it and purges
// the window's messages under the same lock, so a post that races a
// destruction either fails or is purged, never dispatched.
#include "win/WindowSystem.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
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
#include <vector>

#include "afx/Exception.h"
#include "win/FaultInjection.h"
#include "win/WindowObject.h"

namespace {

// As the original system, a queue takes at most this many posted messages;
// beyond it a post fails instead of growing without bound behind a dead loop.
constexpr size_t kMaxPostedMessages = 10000;
constexpr UINT kMinTimerMs = 10;

// Queues are kept for good once made and handed to a new thread only when
// their own thread has ended and no window names them any more.
struct ThreadQueue {
    std::mutex lock;
    std::condition_variable arrived;
    // A vector, not a deque: its storage only grows, so once a program runs
    // steadily, posting and taking messages allocates nothing.
    std::vector<MSG> messages;
    bool bQuit = false;
    int nExitCode = 0;
    bool bClosed = false;  // the owning thread has ended
    DWORD dwOwner = 0;     // guarded by lock
    size_t nWindows = 0;   // guarded by the table's lock
};

// A window's record. The atomic fields are what the message path reads
// without the table's lock; they are written before the handle is published
// and read after it has been seen, and a reader checks the handle again
// where a record may have been handed to a new window meanwhile.
struct Window {
    std::atomic<uintptr_t> handle{0};  // the live window's handle, 0 for a free slot
    std::atomic<WNDPROC> pfnProc{nullptr};
    std::atomic<DWORD> dwThreadId{0};
    std::atomic<ThreadQueue*> queue{nullptr};
    std::atomic<void*> pObject{nullptr};  // the class library's object
    // Guarded by the table's lock.
    HWND hParent = NULL;
    std::vector<HWND> children;
    std::string text;
    LONG_PTR style = 0;
    LONG_PTR exStyle = 0;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    bool bDestroying = false;

    HWND Handle() const { return reinterpret_cast<HWND>(handle.load(std::memory_order_acquire)); }
};

// A handle is its slot's number and a count of every window ever made, so
// that no two windows ever share one; the low two bits stay clear.
constexpr unsigned kSlotBits = 20;
constexpr uintptr_t kSlotMask = (uintptr_t(1) << kSlotBits) - 1;
constexpr size_t kChunkSlots = 256;
constexpr size_t kMaxChunks = (size_t(1) << kSlotBits) / kChunkSlots;

struct WindowClass {
    std::string name;
    WNDPROC pfnProc;
};

// Leaked on purpose: windows may still be destroyed by static objects of
// other libraries after this file's statics would have gone.
struct WindowTable {
    std::mutex lock;
    std::atomic<Window*> chunks[kMaxChunks] = {};
    size_t nSlotsMade = 0;
    std::vector<uint32_t> freeSlots;
    uint64_t nNextSerial = 1;
    std::vector<WindowClass> classes;
    std::map<DWORD, ThreadQueue*> queues;
    std::vector<ThreadQueue*> spareQueues;
    size_t nQueuesMade = 0;
};

WindowTable& Table()
{
    static WindowTable& table = *new WindowTable;
    return table;
}

uintptr_t Key(HWND hWnd) { return reinterpret_cast<uintptr_t>(hWnd); }

Window* SlotOf(uintptr_t nKey)
{
    uintptr_t nSlot = (nKey >> 2) & kSlotMask;
    Window* pChunk = Table().chunks[nSlot / kChunkSlots].load(std::memory_order_acquire);
    return pChunk == nullptr ? nullptr : &pChunk[nSlot % kChunkSlots];
}

// The live window's record, or NULL. Needs no lock; what the caller reads of
// it beyond the atomic fields needs the table's lock.
Window* Find(HWND hWnd)
{
    uintptr_t nKey = Key(hWnd);
    if (nKey == 0 || (nKey & 3) != 0)
        return nullptr;
    Window* pWindow = SlotOf(nKey);
    return pWindow != nullptr && pWindow->handle.load(std::memory_order_acquire) == nKey ? pWindow : nullptr;
}

bool StillNames(const Window& window, HWND hWnd)
{
    return window.handle.load(std::memory_order_acquire) == Key(hWnd);
}

// A live window of the calling thread: one that no other thread can destroy
// while the caller uses it.
Window* FindOwn(HWND hWnd)
{
    Window* pWindow = Find(hWnd);
    if (pWindow == nullptr || pWindow->dwThreadId.load(std::memory_order_relaxed) != GetCurrentThreadId())
        return nullptr;
    return pWindow;
}

std::atomic<DWORD> g_nNextThreadId{1};
thread_local DWORD t_dwThreadId = 0;
thread_local ThreadQueue* t_pQueue = nullptr;
thread_local bool t_bQueueClosed = false;

// A closed queue that no window names goes back for a new thread. Called with
// the table's lock held; the room for it was made when the queue was.
void SpareIfUnusedLocked(ThreadQueue& queue)
{
    if (queue.nWindows == 0 && queue.bClosed)
        Table().spareQueues.push_back(&queue);
}

// Closes the thread's queue when the thread ends: posts to its windows fail
// from then on instead of piling up where no loop will take them.
struct QueueCloser {
    ThreadQueue* pQueue;
    ~QueueCloser()
    {
        std::lock_guard<std::mutex> tableGuard(Table().lock);
        Table().queues.erase(t_dwThreadId);
        {
            std::lock_guard<std::mutex> guard(pQueue->lock);
            pQueue->bClosed = true;
            pQueue->dwOwner = 0;
            std::vector<MSG>().swap(pQueue->messages);
        }
        SpareIfUnusedLocked(*pQueue);
        t_pQueue = nullptr;
        t_bQueueClosed = true;
    }
};
thread_local std::unique_ptr<QueueCloser> t_pCloser;

ThreadQueue* NewQueueLocked(DWORD dwThreadId)
{
    auto& table = Table();
    ThreadQueue* pQueue;
    if (!table.spareQueues.empty()) {
        pQueue = table.spareQueues.back();
        table.spareQueues.pop_back();
    } else {
        table.spareQueues.reserve(table.nQueuesMade + 1);
        pQueue = new ThreadQueue;
        ++table.nQueuesMade;
    }
    std::lock_guard<std::mutex> guard(pQueue->lock);
    pQueue->bQuit = false;
    pQueue->nExitCode = 0;
    pQueue->bClosed = false;
    pQueue->dwOwner = dwThreadId;
    return pQueue;
}

// The calling thread's queue, made on first use; NULL once the thread ends.
ThreadQueue* CurrentQueue()
{
    if (t_pQueue == nullptr && !t_bQueueClosed) {
        auto pCloser = std::make_unique<QueueCloser>();
        DWORD dwThreadId = GetCurrentThreadId();
        std::lock_guard<std::mutex> guard(Table().lock);
        auto slot = Table().queues.emplace(dwThreadId, nullptr).first;
        try {
            slot->second = NewQueueLocked(dwThreadId);
        } catch (...) {
            Table().queues.erase(slot);
            throw;
        }
        pCloser->pQueue = slot->second;
        t_pQueue = slot->second;
        t_pCloser = std::move(pCloser);
    }
    return t_pQueue;
}

// Queues msg when bStillValid(queue), checked under the queue's lock, holds. A
// queue whose storage cannot grow refuses the post: posting threads (the
// sound drivers') must never see an exception.
template <class StillValid>
BOOL Enqueue(ThreadQueue& queue, const MSG& msg, StillValid bStillValid)
{
    std::lock_guard<std::mutex> guard(queue.lock);
    if (queue.bClosed || !bStillValid(queue) || queue.messages.size() >= kMaxPostedMessages)
        return FALSE;
    try {
        queue.messages.push_back(msg);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    queue.arrived.notify_one();
    return TRUE;
}

// Posts to a live window's queue; FALSE once the window is gone.
template <class StillValid>
BOOL EnqueueForWindow(HWND hWnd, const MSG& msg, StillValid bStillValid)
{
    Window* pWindow = Find(hWnd);
    if (pWindow == nullptr)
        return FALSE;
    ThreadQueue* pQueue = pWindow->queue.load(std::memory_order_acquire);
    return Enqueue(*pQueue, msg,
                   [&](const ThreadQueue& queue) { return StillNames(*pWindow, hWnd) && bStillValid(queue); });
}

// Posts to a thread's queue; FALSE for a thread without one or that ended.
template <class StillValid>
BOOL EnqueueForThread(DWORD dwThreadId, const MSG& msg, StillValid bStillValid)
{
    ThreadQueue* pQueue;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        auto it = Table().queues.find(dwThreadId);
        if (it == Table().queues.end())
            return FALSE;
        pQueue = it->second;
    }
    return Enqueue(*pQueue, msg,
                   [&](const ThreadQueue& queue) { return queue.dwOwner == dwThreadId && bStillValid(queue); });
}

// Milliseconds on the monotonic clock, read from its coarse form: a message's
// time stamp is taken on every post, and the coarse clock costs a fraction of
// the precise one while keeping the same origin.
DWORD CoarseTickCount()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    uint64_t nMs = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(nMs);
}

MSG MakeMsg(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    MSG msg{};
    msg.hwnd = hWnd;
    msg.message = nMsg;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = CoarseTickCount();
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
    return hWnd == NULL || hWnd == reinterpret_cast<HWND>(-1) || FindOwn(hWnd) != nullptr;
}

bool IsTimerMessageOf(const MSG& m, HWND hWnd, UINT_PTR nId)
{
    return m.message == WM_TIMER && m.hwnd == hWnd && m.wParam == nId;
}

// ---- timers ----------------------------------------------------------------

struct Timer {
    HWND hWnd;
    UINT_PTR nId;
    DWORD dwThreadId;  // for a thread timer (hWnd NULL)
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
        DWORD dwThreadId = hWnd == NULL ? GetCurrentThreadId() : 0;
        auto due = std::chrono::steady_clock::now() + interval;
        m_timers.push_back(Timer{hWnd, nId, dwThreadId, pfnProc, interval, due});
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

    // Called with the queue's lock held.
    static bool NonePendingLocked(const ThreadQueue& queue, const Timer& timer)
    {
        return std::none_of(queue.messages.begin(), queue.messages.end(),
                            [&](const MSG& m) { return IsTimerMessageOf(m, timer.hWnd, timer.nId); });
    }

    static void Fire(const Timer& timer)
    {
        MSG msg = MakeMsg(timer.hWnd, WM_TIMER, timer.nId, reinterpret_cast<LPARAM>(timer.pfnProc));
        auto bNonePending = [&](const ThreadQueue& queue) { return NonePendingLocked(queue, timer); };
        if (timer.hWnd == NULL)
            EnqueueForThread(timer.dwThreadId, msg, bNonePending);
        else
            EnqueueForWindow(timer.hWnd, msg, bNonePending);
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
                                  [&](const MSG& m) { return IsTimerMessageOf(m, hWnd, nId); }),
                   messages.end());
}

// ---- destruction -----------------------------------------------------------

HWND FirstChildToDestroy(HWND hWnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    Window* pWindow = Find(hWnd);
    if (pWindow == nullptr)
        return NULL;
    for (HWND hChild : pWindow->children) {
        Window* pChild = Find(hChild);
        if (pChild != nullptr && !pChild->bDestroying)
            return hChild;
    }
    return NULL;
}

// Takes the window out of the table, its parent, its queue and the timers,
// and gives its slot back. Runs even when a procedure's exception leaves the
// destruction, so that the handle always dies; a window already gone is left
// alone.
void Unlink(HWND hWnd)
{
    {
        std::lock_guard<std::mutex> tableGuard(Table().lock);
        Window* pWindow = Find(hWnd);
        if (pWindow == nullptr)
            return;
        ThreadQueue& queue = *pWindow->queue.load(std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> guard(queue.lock);
            pWindow->handle.store(0, std::memory_order_release);
            auto& messages = queue.messages;
            messages.erase(
                std::remove_if(messages.begin(), messages.end(), [&](const MSG& m) { return m.hwnd == hWnd; }),
                messages.end());
        }
        if (Window* pParent = Find(pWindow->hParent)) {
            auto& siblings = pParent->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), hWnd), siblings.end());
        }
        pWindow->pObject.store(nullptr, std::memory_order_relaxed);
        std::vector<HWND>().swap(pWindow->children);
        std::string().swap(pWindow->text);
        --queue.nWindows;
        SpareIfUnusedLocked(queue);
        Table().freeSlots.push_back(static_cast<uint32_t>((Key(hWnd) >> 2) & kSlotMask));
    }
    Timers().KillAll(hWnd);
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
        DestroyTree(*Find(hChild));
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
            table.chunks[table.nSlotsMade / kChunkSlots].store(new Window[kChunkSlots], std::memory_order_release);
        table.freeSlots.push_back(static_cast<uint32_t>(table.nSlotsMade++));
    }
    *pnSlot = table.freeSlots.back();
    table.freeSlots.pop_back();
    return SlotOf(uintptr_t(*pnSlot) << 2);
}

// Enters a new window into the table and gives its handle, or NULL when its
// class or parent does not allow it. A parent must be a live window of the
// calling thread.
HWND NewWindow(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, DWORD dwExStyle, HWND hWndParent,
               HMENU hMenu)
{
    ThreadQueue* pQueue = CurrentQueue();
    if (lpClassName == nullptr || pQueue == nullptr)
        return NULL;
    std::lock_guard<std::mutex> guard(Table().lock);
    WNDPROC pfnProc = FindClassLocked(lpClassName);
    Window* pParent = hWndParent == NULL ? nullptr : Find(hWndParent);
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
    ++pQueue->nWindows;
    pWindow->handle.store(Key(hWnd), std::memory_order_release);
    if (pParent != nullptr)
        pParent->children.push_back(hWnd);
    return hWnd;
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
        Hook(SIGINT, &m_oldInt);
        Hook(SIGTERM, &m_oldTerm);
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
        DWORD dwType = nSignal == SIGINT ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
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
        sigaction(nSignal, nSignal == SIGINT ? &m_oldInt : &m_oldTerm, nullptr);
        kill(getpid(), nSignal);
    }

    static int s_writeFd;
    std::mutex m_lock;
    std::vector<PHANDLER_ROUTINE> m_handlers;
    bool m_bIgnoreCtrlC = false;
    bool m_bInstalled = false;
    int m_readFd = -1;
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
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
    HWND hWnd;
    try {
        hWnd = NewWindow(lpClassName, lpWindowName, dwStyle, dwExStyle, hWndParent, hMenu);
    } catch (const std::bad_alloc&) {
        return NULL;  // no room for the window's record: it was never made
    }
    if (hWnd == NULL)
        return NULL;
    WNDPROC pfnProc = Find(hWnd)->pfnProc.load(std::memory_order_relaxed);
    CREATESTRUCTA cs{lpParam, hInstance, hMenu, hWndParent, nHeight, nWidth, y, x,
                     static_cast<LONG>(dwStyle), lpWindowName, lpClassName, dwExStyle};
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
    Window* pWindow = FindOwn(hWnd);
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

BOOL IsWindow(HWND hWnd) { return Find(hWnd) != nullptr; }

HWND GetParent(HWND hWnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    Window* pWindow = Find(hWnd);
    return pWindow == nullptr ? NULL : pWindow->hParent;
}

int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount)
{
    if (lpString == nullptr || nMaxCount <= 0)
        return 0;
    std::lock_guard<std::mutex> guard(Table().lock);
    Window* pWindow = Find(hWnd);
    size_t nCopy = pWindow == nullptr ? 0 : std::min(pWindow->text.size(), static_cast<size_t>(nMaxCount - 1));
    if (nCopy > 0)
        memcpy(lpString, pWindow->text.data(), nCopy);
    lpString[nCopy] = '\0';
    return static_cast<int>(nCopy);
}

int GetWindowTextLengthA(HWND hWnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    Window* pWindow = Find(hWnd);
    return pWindow == nullptr ? 0 : static_cast<int>(pWindow->text.size());
}

// A window of the calling thread hears WM_SETTEXT, as on the original system;
// another thread's window has its text set directly.
BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString)
{
    if (FindOwn(hWnd) != nullptr)
        return SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) != 0;
    std::lock_guard<std::mutex> guard(Table().lock);
    Window* pWindow = Find(hWnd);
    if (pWindow == nullptr)
        return FALSE;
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
    Window* pWindow = Find(hWnd);
    LONG_PTR* pValue = pWindow == nullptr ? nullptr : WindowLongLocked(*pWindow, nIndex);
    return pValue == nullptr ? 0 : *pValue;
}

LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    Window* pWindow = Find(hWnd);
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
    Window* pWindow = Find(hWnd);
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
    Window* pWindow = Find(hWnd);
    return pWindow != nullptr && (pWindow->style & WS_DISABLED) == 0;
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    Window* pWindow = Find(hWnd);
    if (pWindow == nullptr)
        return 0;
    if (lpdwProcessId != nullptr)
        *lpdwProcessId = static_cast<DWORD>(getpid());
    return pWindow->dwThreadId.load(std::memory_order_relaxed);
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
        Window* pWindow = Find(hWnd);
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

// ---- the class library's object -------------------------------------------

void ZoqSetWindowObject(HWND hWnd, void* pObject)
{
    if (Window* pWindow = Find(hWnd))
        pWindow->pObject.store(pObject, std::memory_order_release);
}

// The object is read between two looks at the handle, so that a record that
// went to a new window meanwhile gives nothing.
void* ZoqGetWindowObject(HWND hWnd)
{
    Window* pWindow = Find(hWnd);
    if (pWindow == nullptr)
        return nullptr;
    void* pObject = pWindow->pObject.load(std::memory_order_acquire);
    return StillNames(*pWindow, hWnd) ? pObject : nullptr;
}

// ---- messages --------------------------------------------------------------

namespace {

bool Always(const ThreadQueue&) { return true; }

}  // namespace

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (hWnd == NULL)
        return PostThreadMessageA(GetCurrentThreadId(), Msg, wParam, lParam);
    return EnqueueForWindow(hWnd, MakeMsg(hWnd, Msg, wParam, lParam), Always);
}

BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return EnqueueForThread(idThread, MakeMsg(NULL, Msg, wParam, lParam), Always);
}

// Only a window of the calling thread can be sent to: there is no cross-thread
// send, and a send to another thread's window gives 0 without running anything.
LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    Window* pWindow = FindOwn(hWnd);
    if (pWindow == nullptr)
        return 0;
    return pWindow->pfnProc.load(std::memory_order_relaxed)(hWnd, Msg, wParam, lParam);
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
        Window* pWindow = FindOwn(lpMsg->hwnd);
        if (pWindow == nullptr)
            return 0;
        WNDPROC pfnProc = pWindow->pfnProc.load(std::memory_order_relaxed);
        return pfnProc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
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
        if (FindOwn(hWnd) == nullptr)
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
    ThreadQueue* pQueue = nullptr;
    if (hWnd == NULL) {
        pQueue = CurrentQueue();
    } else if (Window* pWindow = Find(hWnd)) {
        pQueue = pWindow->queue.load(std::memory_order_acquire);
    }
    if (pQueue != nullptr)
        PurgeTimerMessages(*pQueue, hWnd, uIDEvent);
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
