// The per-thread message queues inside the platform, shared by the window,
// message and timer services. Not installed with the public headers.
//
// A queue is kept for good once made and goes to a new thread only when its
// own thread has ended and no window names it any more, so a pointer to one
// never dangles. Each queue has its own mutex and condition variable; no lock
// is ever held while a window procedure runs.
//
// A queue holds its messages in two lists: those its own thread posted,
// which only that thread touches and which take no lock, and those other
// threads posted, under the mutex. Each message carries its place among the
// owner's posts, so that taking merges the two lists in the order in which
// the posts were made: a post that happened before another (on one thread,
// or across threads through anything that orders them) is taken first.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "win/WindowTable.h"

namespace zoq::win {

// As the original system, a queue takes at most this many posted messages;
// beyond it a post fails instead of growing without bound behind a dead loop.
constexpr size_t kMaxPostedMessages = 10000;

// A queued message and its place in the queue's order: for a post of the
// owner, how many posts the owner had made before it; for a post from another
// thread, how many the owner had made when it was queued. A message from
// another thread goes before the owner's post whose count is at least its own.
// Padded to 64 bytes: a size that is a power of two makes the lists' counts
// shifts rather than divisions.
struct QueuedMsg {
    MSG msg;
    uint64_t nOrder;
    char unused[64 - sizeof(MSG) - sizeof(uint64_t)];
};
static_assert(sizeof(QueuedMsg) == 64, "a queued message takes 64 bytes");

// Messages in the order of their posts. Taking the first moves a start index
// instead of the messages behind it; the taken room at the front is given
// back when the list empties or when it is most of the storage, so that a
// steady loop neither allocates nor moves messages and a list that never
// empties still stays bounded.
class PostList {
public:
    using iterator = std::vector<QueuedMsg>::iterator;

    bool empty() const { return m_nFirst == m_items.size(); }
    size_t size() const { return m_items.size() - m_nFirst; }
    iterator begin() { return m_items.begin() + static_cast<ptrdiff_t>(m_nFirst); }
    iterator end() { return m_items.end(); }
    std::vector<QueuedMsg>::const_iterator begin() const { return m_items.begin() + static_cast<ptrdiff_t>(m_nFirst); }
    std::vector<QueuedMsg>::const_iterator end() const { return m_items.end(); }

    // A new last message, zeroed, to be filled in place; may throw
    // std::bad_alloc, as the vector's emplace_back.
    QueuedMsg& Append()
    {
        if (m_nFirst >= kCompactAt && m_nFirst >= m_items.size() / 2) {
            m_items.erase(m_items.begin(), begin());
            m_nFirst = 0;
        }
        return m_items.emplace_back();
    }

    void erase(iterator it)
    {
        if (it == begin())
            ++m_nFirst;
        else
            m_items.erase(it);
        Restart();
    }

    template <class Predicate>
    void RemoveIf(Predicate bRemove)
    {
        m_items.erase(std::remove_if(begin(), end(), bRemove), end());
        Restart();
    }

    void Release()
    {
        std::vector<QueuedMsg>().swap(m_items);
        m_nFirst = 0;
    }

private:
    static constexpr size_t kCompactAt = 64;

    void Restart()
    {
        if (empty()) {
            m_items.clear();
            m_nFirst = 0;
        }
    }

    std::vector<QueuedMsg> m_items;
    size_t m_nFirst = 0;
};

struct ThreadQueue {
    std::mutex lock;
    std::condition_variable arrived;
    // Other threads' posts, guarded by lock.
    PostList messages;
    // How many of them wait: changed under lock, read by the owner without it,
    // so that a loop fed by its own posts never takes the lock.
    std::atomic<size_t> nForeign{0};
    // The owner's own posts: touched by the owning thread alone.
    PostList ownMessages;
    // Written by the owner alone: its posts so far, and how many of them wait.
    std::atomic<uint64_t> nOwnPosted{0};
    std::atomic<size_t> nOwnWaiting{0};
    bool bQuit = false;
    int nExitCode = 0;
    bool bClosed = false;  // the owning thread has ended
    DWORD dwOwner = 0;
    size_t nWindows = 0;
    size_t nWaiting = 0;  // the owner sleeps in GetMessageA
};

// Wakes the owner if it sleeps for a message; called with the queue's lock
// held. A thread that posts to its own queue has no one to wake.
inline void WakeWaiter(ThreadQueue& queue)
{
    if (queue.nWaiting > 0)
        queue.arrived.notify_one();
}

// The calling thread's queue, made on first use; NULL once the thread ends.
ThreadQueue* CurrentQueue();

// Counts a new window of the queue.
void AddWindow(ThreadQueue& queue);

// Ends a window in its queue: clears its handle under the queue's mutex and
// drops its messages, so that no post in flight reaches it.
void EndWindow(ThreadQueue& queue, Window& window);

// A message as a post makes it, stamped with the coarse clock.
MSG MakeMsg(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);

bool IsTimerMessageOf(const MSG& msg, HWND hWnd, UINT_PTR nId);

// Drops the queue's pending WM_TIMER of that timer.
void PurgeTimerMessages(ThreadQueue& queue, HWND hWnd, UINT_PTR nId);

// The queue of a thread that has one, or NULL. It may end or go to another
// thread at any time: check dwOwner under its lock.
ThreadQueue* QueueOfThread(DWORD dwThreadId);

// Queues a post from another thread than the queue's owner when
// bStillValid(queue), checked under the queue's lock, holds.
// A queue whose storage cannot grow refuses the post: posting threads (the
// sound drivers') must never see an exception.
template <class StillValid>
BOOL Enqueue(ThreadQueue& queue, const MSG& msg, StillValid bStillValid)
{
    std::lock_guard<std::mutex> guard(queue.lock);
    if (queue.bClosed || !bStillValid(queue) ||
        queue.messages.size() + queue.nOwnWaiting.load(std::memory_order_relaxed) >= kMaxPostedMessages)
        return FALSE;
    try {
        QueuedMsg& queued = queue.messages.Append();
        queued.msg = msg;
        queued.nOrder = queue.nOwnPosted.load(std::memory_order_acquire);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    queue.nForeign.store(queue.messages.size(), std::memory_order_release);
    WakeWaiter(queue);
    return TRUE;
}

// Posts to a live window's queue; FALSE once the window is gone. Takes no
// lock but the queue's.
template <class StillValid>
BOOL EnqueueForWindow(HWND hWnd, const MSG& msg, StillValid bStillValid)
{
    Window* pWindow = LiveWindow(hWnd);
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
    ThreadQueue* pQueue = QueueOfThread(dwThreadId);
    if (pQueue == nullptr)
        return FALSE;
    return Enqueue(*pQueue, msg,
                   [&](const ThreadQueue& queue) { return queue.dwOwner == dwThreadId && bStillValid(queue); });
}

}  // namespace zoq::win
