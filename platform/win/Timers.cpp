// Timers: one thread serves every timer and posts WM_TIMER to the window's
// or the thread's queue; and the clock.
#include "win/Timers.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "win/MessageQueue.h"

using namespace zoq::win;

namespace {

constexpr UINT kMinTimerMs = 10;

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
        std::unique_lock<std::mutex> guard(m_lock);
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
            // A thread still starting may hold the run-time's own locks (its
            // allocator's, under a sanitizer), which a child forked then
            // would find taken for good: the thread runs before Set returns.
            m_running.wait(guard, [this] { return m_bRunning; });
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
        return std::any_of(m_timers.begin(), m_timers.end(),
                           [&](const Timer& t) { return t.hWnd == hWnd && t.nId == nId && t.pfnProc == pfnProc; });
    }

    // Held across a fork, once a start that another thread waits for is done.
    void LockForFork()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_running.wait(guard, [this] { return m_bRunning || !m_bStarted; });
        guard.release();
    }
    void UnlockForFork() { m_lock.unlock(); }

    // The parent's waiting timer thread is no waiter in the child.
    void StartAfreshInChild()
    {
        m_timers.clear();
        m_bStarted = false;
        m_bRunning = false;
        ::new (static_cast<void*>(&m_changed)) std::condition_variable;
        ::new (static_cast<void*>(&m_running)) std::condition_variable;
        m_lock.unlock();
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
        m_bRunning = true;
        m_running.notify_all();
        for (;;) {
            if (m_timers.empty()) {
                m_changed.wait(guard);
                continue;
            }
            auto next = std::min_element(m_timers.begin(), m_timers.end(),
                                         [](const Timer& a, const Timer& b) { return a.due < b.due; });
            auto now = std::chrono::steady_clock::now();
            if (next->due > now) {
                // A copy: the wait reads it again after waking, when a
                // timer set meanwhile may have moved the list.
                const auto due = next->due;
                m_changed.wait_until(guard, due);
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
                            [&](const QueuedMsg& m) { return IsTimerMessageOf(m.msg, timer.hWnd, timer.nId); });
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
    std::condition_variable m_running;
    std::vector<Timer> m_timers;
    bool m_bStarted = false;
    bool m_bRunning = false;
    UINT_PTR m_nNextThreadTimerId = 1;
};

TimerThread& Timers()
{
    static TimerThread& timers = *new TimerThread;
    return timers;
}

}  // namespace

namespace zoq::win {

bool IsTimerProc(HWND hWnd, UINT_PTR nId, TIMERPROC pfnProc)
{
    return Timers().IsTimerProc(hWnd, nId, pfnProc);
}

void KillWindowTimers(HWND hWnd)
{
    Timers().KillAll(hWnd);
}

void LockTimersForFork()
{
    Timers().LockForFork();
}

void UnlockTimersForFork()
{
    Timers().UnlockForFork();
}

void StartTimersAfreshInChild()
{
    Timers().StartAfreshInChild();
}

}  // namespace zoq::win

// A window timer must name a live window of the calling thread; a thread
// timer (hWnd NULL) gets a new id and posts to the calling thread.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc)
{
    if (hWnd != NULL) {
        if (OwnWindow(hWnd) == nullptr)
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
    } else if (Window* pWindow = LiveWindow(hWnd)) {
        pQueue = pWindow->queue.load(std::memory_order_acquire);
    }
    if (pQueue != nullptr)
        PurgeTimerMessages(*pQueue, hWnd, uIDEvent);
    return TRUE;
}

// The monotonic clock's coarse form: a tick or a few milliseconds fine, as
// the system's own tick count is, and read on every post and every recorded
// block for a fraction of the precise clock's cost.
DWORD GetTickCount()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const uint64_t nMs = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(nMs);
}

void Sleep(DWORD dwMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}
