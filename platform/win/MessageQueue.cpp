// Per-thread message queues and the get/peek/post/send/dispatch family.
//
// The message path takes no global lock: a post finds its window's record
// and queue without one (WindowTable.h) and checks the record's handle again
// under the queue's mutex, where a destruction clears it; dispatch and send
// read the record of a window of the calling thread, which no other thread
// can destroy. A post to the calling thread's own queue, and the taking of
// such posts while no other thread's wait, take no lock at all. Only the
// registry of threads' queues has a mutex of its own, taken when a thread's
// queue is made or ends and by PostThreadMessageA to another thread.
#include "win/MessageQueue.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <pthread.h>
#include <unistd.h>

#include "win/ClassLibraryHooks.h"
#include "win/Timers.h"
#include "win/WindowTable.h"

using namespace zoq::win;

namespace {

// Leaked on purpose, as the window table: queues outlive this file's statics.
struct QueueRegistry {
    std::mutex lock;
    std::map<DWORD, ThreadQueue*> queues;
    std::vector<ThreadQueue*> spareQueues;
    size_t nQueuesMade = 0;
};

QueueRegistry& Registry()
{
    static QueueRegistry& registry = *new QueueRegistry;
    return registry;
}

std::atomic<DWORD> g_nNextThreadId{1};
thread_local DWORD t_dwThreadId = 0;
thread_local ThreadQueue* t_pQueue = nullptr;
thread_local bool t_bQueueClosed = false;

std::atomic<ZOQ_DISPATCHGUARD> g_pfnDispatchGuard{nullptr};

// A closed queue that no window names goes back for a new thread; the room
// for it was made when the queue was.
void Spare(ThreadQueue& queue)
{
    std::lock_guard<std::mutex> guard(Registry().lock);
    Registry().spareQueues.push_back(&queue);
}

// Closes the thread's queue when the thread ends: posts to its windows fail
// from then on instead of piling up where no loop will take them.
struct QueueCloser {
    ThreadQueue* pQueue;
    ~QueueCloser()
    {
        {
            std::lock_guard<std::mutex> guard(Registry().lock);
            Registry().queues.erase(t_dwThreadId);
        }
        bool bUnused;
        {
            std::lock_guard<std::mutex> guard(pQueue->lock);
            pQueue->bClosed = true;
            pQueue->dwOwner = 0;
            pQueue->messages.Release();
            pQueue->nForeign.store(0, std::memory_order_relaxed);
            pQueue->ownMessages.Release();
            pQueue->nOwnWaiting.store(0, std::memory_order_relaxed);
            bUnused = pQueue->nWindows == 0;
        }
        if (bUnused)
            Spare(*pQueue);
        t_pQueue = nullptr;
        t_bQueueClosed = true;
    }
};
thread_local std::unique_ptr<QueueCloser> t_pCloser;

// Called with the registry's lock held.
ThreadQueue* NewQueueLocked(DWORD dwThreadId)
{
    auto& registry = Registry();
    ThreadQueue* pQueue;
    if (!registry.spareQueues.empty()) {
        pQueue = registry.spareQueues.back();
        registry.spareQueues.pop_back();
    } else {
        registry.spareQueues.reserve(registry.nQueuesMade + 1);
        pQueue = new ThreadQueue;
        ++registry.nQueuesMade;
    }
    std::lock_guard<std::mutex> guard(pQueue->lock);
    pQueue->bQuit = false;
    pQueue->nExitCode = 0;
    pQueue->bClosed = false;
    pQueue->dwOwner = dwThreadId;
    return pQueue;
}

inline bool Matches(const MSG& msg, HWND hWnd, UINT nMin, UINT nMax)
{
    if (hWnd == reinterpret_cast<HWND>(-1)) {
        if (msg.hwnd != NULL)
            return false;
    } else if (hWnd != NULL && msg.hwnd != hWnd) {
        return false;
    }
    return (nMin == 0 && nMax == 0) || (msg.message >= nMin && msg.message <= nMax);
}

bool IsOwnQueue(const ThreadQueue& queue)
{
    return &queue == t_pQueue;
}

PostList::iterator FirstMatch(PostList& messages, HWND hWnd, UINT nMin, UINT nMax)
{
    return std::find_if(messages.begin(), messages.end(),
                        [&](const QueuedMsg& queued) { return Matches(queued.msg, hWnd, nMin, nMax); });
}

// Called on the owning thread only.
inline void TakeOwn(ThreadQueue& queue, PostList::iterator it, MSG* pMsg, bool bRemove)
{
    *pMsg = it->msg;
    if (bRemove) {
        queue.ownMessages.erase(it);
        queue.nOwnWaiting.store(queue.ownMessages.size(), std::memory_order_relaxed);
    }
}

// Takes (or copies) the first matching message of the owner's own posts
// while no other thread's wait; false when it cannot tell without the lock.
__attribute__((always_inline)) inline bool TakeOwnUnlocked(ThreadQueue& queue, MSG* pMsg, HWND hWnd, UINT nMin,
                                                           UINT nMax, bool bRemove)
{
    PostList& own = queue.ownMessages;
    if (own.empty() || queue.nForeign.load(std::memory_order_acquire) != 0)
        return false;
    // Mostly the first one: a loop without a filter.
    auto it = Matches(own.begin()->msg, hWnd, nMin, nMax) ? own.begin() : FirstMatch(own, hWnd, nMin, nMax);
    if (it == own.end())
        return false;
    TakeOwn(queue, it, pMsg, bRemove);
    return true;
}

// Takes (or copies) the first matching message of both lists in the order of
// their posts; a pending quit comes after every posted message. Called on the
// owning thread with the lock held.
bool TakeLocked(ThreadQueue& queue, MSG* pMsg, HWND hWnd, UINT nMin, UINT nMax, bool bRemove)
{
    auto own = FirstMatch(queue.ownMessages, hWnd, nMin, nMax);
    auto foreign = FirstMatch(queue.messages, hWnd, nMin, nMax);
    const bool bForeignFirst =
        foreign != queue.messages.end() && (own == queue.ownMessages.end() || foreign->nOrder <= own->nOrder);
    if (bForeignFirst) {
        *pMsg = foreign->msg;
        if (bRemove) {
            queue.messages.erase(foreign);
            queue.nForeign.store(queue.messages.size(), std::memory_order_release);
        }
        return true;
    }
    if (own != queue.ownMessages.end()) {
        TakeOwn(queue, own, pMsg, bRemove);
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
    return hWnd == NULL || hWnd == reinterpret_cast<HWND>(-1) || OwnWindow(hWnd) != nullptr;
}

// A plain post: no condition beyond the window's or the thread's own. A
// type, not a function, so that the check is inlined into the post.
struct Always {
    bool operator()(const ThreadQueue&) const { return true; }
};

// A post of the owning thread to its own queue: no lock, and no one to wake,
// since the only thread that takes from the queue is the one posting. The
// message is made in its place in the list.
__attribute__((always_inline)) inline BOOL PostToOwnQueue(ThreadQueue& queue, HWND hWnd, UINT nMsg, WPARAM wParam,
                                                          LPARAM lParam)
{
    const size_t nWaiting = queue.nOwnWaiting.load(std::memory_order_relaxed);
    if (nWaiting + queue.nForeign.load(std::memory_order_relaxed) >= kMaxPostedMessages)
        return FALSE;
    const uint64_t nPosted = queue.nOwnPosted.load(std::memory_order_relaxed);
    try {
        QueuedMsg& queued = queue.ownMessages.Append();
        queued.msg.hwnd = hWnd;
        queued.msg.message = nMsg;
        queued.msg.wParam = wParam;
        queued.msg.lParam = lParam;
        queued.msg.time = GetTickCount();
        queued.nOrder = nPosted;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    queue.nOwnWaiting.store(nWaiting + 1, std::memory_order_relaxed);
    queue.nOwnPosted.store(nPosted + 1, std::memory_order_release);
    return TRUE;
}

// Runs the message's timer or window procedure.
LRESULT Dispatch(const MSG* lpMsg)
{
    if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
        auto pfnTimer = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
        if (IsTimerProc(lpMsg->hwnd, lpMsg->wParam, pfnTimer))
            pfnTimer(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
        return 0;
    }
    // A window gone since the message was taken, or one of another thread,
    // hears nothing.
    Window* pWindow = OwnWindow(lpMsg->hwnd);
    if (pWindow == nullptr)
        return 0;
    WNDPROC pfnProc = pWindow->pfnProc.load(std::memory_order_relaxed);
    return pfnProc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

}  // namespace

namespace zoq::win {

namespace {

// The first call of a thread makes its queue; once the thread ends, NULL.
__attribute__((noinline)) ThreadQueue* MakeCurrentQueue()
{
    if (!t_bQueueClosed) {
        auto pCloser = std::make_unique<QueueCloser>();
        DWORD dwThreadId = GetCurrentThreadId();
        std::lock_guard<std::mutex> guard(Registry().lock);
        auto slot = Registry().queues.emplace(dwThreadId, nullptr).first;
        try {
            slot->second = NewQueueLocked(dwThreadId);
        } catch (...) {
            Registry().queues.erase(slot);
            throw;
        }
        pCloser->pQueue = slot->second;
        t_pQueue = slot->second;
        t_pCloser = std::move(pCloser);
    }
    return t_pQueue;
}

}  // namespace

ThreadQueue* CurrentQueue()
{
    return t_pQueue != nullptr ? t_pQueue : MakeCurrentQueue();
}

void AddWindow(ThreadQueue& queue)
{
    std::lock_guard<std::mutex> guard(queue.lock);
    ++queue.nWindows;
}

void EndWindow(ThreadQueue& queue, Window& window)
{
    HWND hWnd = window.Handle();
    bool bUnused;
    auto bOfWindow = [&](const QueuedMsg& queued) { return queued.msg.hwnd == hWnd; };
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        window.handle.store(0, std::memory_order_release);
        auto& messages = queue.messages;
        messages.RemoveIf(bOfWindow);
        queue.nForeign.store(messages.size(), std::memory_order_release);
        bUnused = --queue.nWindows == 0 && queue.bClosed;
    }
    // Only the owner destroys its windows; its own posts to them go too.
    if (IsOwnQueue(queue)) {
        auto& own = queue.ownMessages;
        own.RemoveIf(bOfWindow);
        queue.nOwnWaiting.store(own.size(), std::memory_order_relaxed);
    }
    if (bUnused)
        Spare(queue);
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

bool IsTimerMessageOf(const MSG& msg, HWND hWnd, UINT_PTR nId)
{
    return msg.message == WM_TIMER && msg.hwnd == hWnd && msg.wParam == nId;
}

void PurgeTimerMessages(ThreadQueue& queue, HWND hWnd, UINT_PTR nId)
{
    auto bOfTimer = [&](const QueuedMsg& queued) { return IsTimerMessageOf(queued.msg, hWnd, nId); };
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        auto& messages = queue.messages;
        messages.RemoveIf(bOfTimer);
        queue.nForeign.store(messages.size(), std::memory_order_release);
    }
    if (IsOwnQueue(queue)) {
        auto& own = queue.ownMessages;
        own.RemoveIf(bOfTimer);
        queue.nOwnWaiting.store(own.size(), std::memory_order_relaxed);
    }
}

ThreadQueue* QueueOfThread(DWORD dwThreadId)
{
    std::lock_guard<std::mutex> guard(Registry().lock);
    auto it = Registry().queues.find(dwThreadId);
    return it == Registry().queues.end() ? nullptr : it->second;
}

}  // namespace zoq::win

// Thread ids are counted from 1 and never reused, unlike the kernel's.
DWORD GetCurrentThreadId()
{
    if (t_dwThreadId == 0)
        t_dwThreadId = g_nNextThreadId.fetch_add(1);
    return t_dwThreadId;
}

namespace {

// The process's id, asked of the system once and again in a child of
// fork(): every call of a session checks its process, and a system call a
// block cost file output a third of its time.
std::atomic<DWORD> g_dwProcessId{0};

}  // namespace

DWORD GetCurrentProcessId()
{
    DWORD dwProcess = g_dwProcessId.load(std::memory_order_relaxed);
    if (dwProcess == 0) {
        dwProcess = static_cast<DWORD>(getpid());
        g_dwProcessId.store(dwProcess, std::memory_order_relaxed);
    }
    return dwProcess;
}

namespace {

// A child of fork() has the parent's memory and only the thread that
// forked. The parent's windows and queues stay in it as they were and are
// never touched: the child's registry holds no queue, and the forking thread
// takes a new id and a queue of its own at its next call, so that nothing
// the parent posted, or a thread the child lacks held, reaches the child's
// own windows; its timers start afresh. The timers', the table's and the
// registry's locks are held across the fork, in the order the timer thread
// takes them, so that the child finds them free.
void BeforeFork()
{
    LockTimersForFork();
    LockTableForFork();
    Registry().lock.lock();
}

void AfterForkInParent()
{
    Registry().lock.unlock();
    UnlockTableForFork();
    UnlockTimersForFork();
}

void AfterForkInChild()
{
    Registry().queues.clear();
    Registry().lock.unlock();
    UnlockTableForFork();
    StartTimersAfreshInChild();
    t_dwThreadId = 0;
    g_dwProcessId.store(static_cast<DWORD>(getpid()), std::memory_order_relaxed);
    t_pQueue = nullptr;
    t_bQueueClosed = false;
    static_cast<void>(t_pCloser.release());  // the parent's queue is not closed here
}

const int g_nForkHandlers = pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);

}  // namespace

void ZoqSetDispatchGuard(ZOQ_DISPATCHGUARD pfnGuard)
{
    g_pfnDispatchGuard.store(pfnGuard, std::memory_order_release);
}

// A window of the calling thread is one that no other thread can destroy:
// the post needs no lock to know that it still stands.
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (hWnd == NULL)
        return PostThreadMessageA(GetCurrentThreadId(), Msg, wParam, lParam);
    Window* pWindow = LiveWindow(hWnd);
    if (pWindow == nullptr)
        return FALSE;
    ThreadQueue* pQueue = pWindow->queue.load(std::memory_order_acquire);
    if (t_pQueue != nullptr && pQueue == t_pQueue && StillNames(*pWindow, hWnd))
        return PostToOwnQueue(*pQueue, hWnd, Msg, wParam, lParam);
    return Enqueue(*pQueue, MakeMsg(hWnd, Msg, wParam, lParam),
                   [&](const ThreadQueue&) { return StillNames(*pWindow, hWnd); });
}

BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (t_pQueue != nullptr && idThread == t_dwThreadId)
        return PostToOwnQueue(*t_pQueue, NULL, Msg, wParam, lParam);
    return EnqueueForThread(idThread, MakeMsg(NULL, Msg, wParam, lParam), Always());
}

// Only a window of the calling thread can be sent to: there is no cross-thread
// send, and a send to another thread's window gives 0 without running anything.
LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    Window* pWindow = OwnWindow(hWnd);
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
    if (TakeOwnUnlocked(*pQueue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true))
        return lpMsg->message != WM_QUIT;
    std::unique_lock<std::mutex> guard(pQueue->lock);
    while (!TakeLocked(*pQueue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true)) {
        ++pQueue->nWaiting;
        pQueue->arrived.wait(guard);
        --pQueue->nWaiting;
    }
    return lpMsg->message != WM_QUIT;
}

BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    ThreadQueue* pQueue = CurrentQueue();
    if (lpMsg == nullptr || pQueue == nullptr || !IsValidFilter(hWnd))
        return FALSE;
    const bool bRemove = (wRemoveMsg & PM_REMOVE) != 0;
    if (TakeOwnUnlocked(*pQueue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, bRemove))
        return TRUE;
    std::lock_guard<std::mutex> guard(pQueue->lock);
    return TakeLocked(*pQueue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, bRemove);
}

// The class library's guard, when it has set one, catches its exceptions.
LRESULT DispatchMessageA(const MSG* lpMsg)
{
    if (lpMsg == nullptr)
        return 0;
    ZOQ_DISPATCHGUARD pfnGuard = g_pfnDispatchGuard.load(std::memory_order_acquire);
    return pfnGuard != nullptr ? pfnGuard(&Dispatch, lpMsg) : Dispatch(lpMsg);
}

BOOL ZoqOwnQueueEmpty()
{
    const ThreadQueue* pQueue = t_pQueue;
    return pQueue != nullptr && pQueue->ownMessages.empty() && pQueue->nForeign.load(std::memory_order_acquire) == 0;
}

void PostQuitMessage(int nExitCode)
{
    ThreadQueue* pQueue = CurrentQueue();
    if (pQueue == nullptr)
        return;
    std::lock_guard<std::mutex> guard(pQueue->lock);
    pQueue->bQuit = true;
    pQueue->nExitCode = nExitCode;
    WakeWaiter(*pQueue);
}
