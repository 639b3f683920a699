// The per-thread message queues inside the platform, shared by the window,
// message and timer services. Not installed with the public headers.
//
// A queue is kept for good once made and goes to a new thread only when its
// own thread has ended and no window names it any more, so a pointer to one
// never dangles. Each queue has its own mutex and condition variable; no lock
// is ever held while a window procedure runs.
#pragma once

#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#include "win/WindowTable.h"

namespace zoq::win {

// As the original system, a queue takes at most this many posted messages;
// beyond it a post fails instead of growing without bound behind a dead loop.
constexpr size_t kMaxPostedMessages = 10000;

struct ThreadQueue {
    std::mutex lock;
    std::condition_variable arrived;
    // Guarded by lock. A vector, not a deque: its storage only grows, so once
    // a program runs steadily, posting and taking messages allocates nothing.
    std::vector<MSG> messages;
    bool bQuit = false;
    int nExitCode = 0;
    bool bClosed = false;  // the owning thread has ended
    DWORD dwOwner = 0;
    size_t nWindows = 0;
};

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

// Queues msg when bStillValid(queue), checked under the queue's lock, holds.
// A queue whose storage cannot grow refuses the post: posting threads (the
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
