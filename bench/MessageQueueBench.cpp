// The message queue under the block path: a post taken and dispatched on the
// same thread, to a bare window and to a class-library window, a direct send,
// a post from a driver-like thread that wakes a waiting GetMessageA, and that
// wake's latency against a bare condition variable's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "afx/Wnd.h"
#include "win/WindowSystem.h"

namespace {

LRESULT CALLBACK CountingProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    if (nMsg == WM_USER)
        return lParam + 1;
    return DefWindowProcA(hWnd, nMsg, wParam, lParam);
}

HWND BenchWindow()
{
    static const bool bRegistered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &CountingProc;
        wc.lpszClassName = "QueueBenchWindow";
        return RegisterClassA(&wc) != 0;
    }();
    (void)bRegistered;
    return CreateWindowExA(0, "QueueBenchWindow", "", 0, 0, 0, 0, 0, NULL, NULL, NULL, NULL);
}

void BM_PostPeekDispatch(benchmark::State& state)
{
    HWND hWnd = BenchWindow();
    MSG msg;
    for (auto _ : state) {
        PostMessageA(hWnd, WM_USER, 0, 1);
        PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE);
        benchmark::DoNotOptimize(DispatchMessageA(&msg));
    }
    DestroyWindow(hWnd);
}
BENCHMARK(BM_PostPeekDispatch);

void BM_SendMessage(benchmark::State& state)
{
    HWND hWnd = BenchWindow();
    for (auto _ : state)
        benchmark::DoNotOptimize(SendMessageA(hWnd, WM_USER, 0, 1));
    DestroyWindow(hWnd);
}
BENCHMARK(BM_SendMessage);

// One message at a time from another thread to a sleeping GetMessageA: the
// wake-up cost that each driver message pays.
void BM_CrossThreadWake(benchmark::State& state)
{
    HWND hWnd = BenchWindow();
    std::atomic<int> nAcked{0};
    std::atomic<bool> bStop{false};
    std::thread poster([&] {
        int nSent = 0;
        while (!bStop) {
            if (nAcked.load() == nSent) {
                ++nSent;
                PostMessageA(hWnd, WM_USER, 0, 1);
            }
        }
    });
    MSG msg;
    for (auto _ : state) {
        GetMessageA(&msg, NULL, 0, 0);
        benchmark::DoNotOptimize(DispatchMessageA(&msg));
        ++nAcked;
    }
    bStop = true;
    poster.join();
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
    }
    DestroyWindow(hWnd);
}
BENCHMARK(BM_CrossThreadWake)->UseRealTime();

const UINT kStampMsg = WM_USER + 1;

long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A class-library window, as the component's: messages pass the handle map
// and the object's WindowProc. A stamp message records its latency.
class CStampWnd : public CWnd {
public:
    std::vector<long long> latencies;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kStampMsg) {
            latencies.push_back(NowNs() - static_cast<long long>(lParam));
            return 0;
        }
        if (message == WM_USER)
            return lParam + 1;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

void BM_PostPeekDispatchCWnd(benchmark::State& state)
{
    CStampWnd wnd;
    wnd.CreateEx(0, NULL, "bench", WS_POPUP, 0, 0, 0, 0, NULL, NULL);
    MSG msg;
    for (auto _ : state) {
        PostMessageA(wnd.m_hWnd, WM_USER, 0, 1);
        PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE);
        benchmark::DoNotOptimize(DispatchMessageA(&msg));
    }
    wnd.DestroyWindow();
}
BENCHMARK(BM_PostPeekDispatchCWnd);

long long Median(std::vector<long long> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The live path's wake: a driver-like thread posts while the window's thread
// sleeps in GetMessageA, and the handler notes the time since the post. The
// floor beside it is a bare condition-variable wake between the same two
// threads; the two alternate, so that both see the same load on the machine.
// The poster waits a while before each wake, so that the waiter sleeps.
void BM_LiveWakeAgainstConditionVariable(benchmark::State& state)
{
    enum Request { kIdle, kPost, kNotify, kQuit };
    CStampWnd wnd;
    wnd.CreateEx(0, NULL, "bench", WS_POPUP, 0, 0, 0, 0, NULL, NULL);
    wnd.latencies.reserve(state.max_iterations);
    std::vector<long long> bare;
    bare.reserve(state.max_iterations);
    std::mutex lock;
    std::condition_variable woken;
    long long nStamp = 0;
    bool bReady = false;
    std::atomic<int> request{kIdle};
    const HWND hWnd = wnd.m_hWnd;
    std::thread driver([&] {
        for (;;) {
            int nRequest;
            while ((nRequest = request.exchange(kIdle)) == kIdle)
                std::this_thread::yield();
            if (nRequest == kQuit)
                return;
            for (long long nUntil = NowNs() + 20000; NowNs() < nUntil;) {
            }
            if (nRequest == kPost) {
                PostMessageA(hWnd, kStampMsg, 0, static_cast<LPARAM>(NowNs()));
            } else {
                std::lock_guard<std::mutex> guard(lock);
                nStamp = NowNs();
                bReady = true;
                woken.notify_one();
            }
        }
    });
    bool bPost = true;
    MSG msg;
    for (auto _ : state) {
        if (bPost) {
            request = kPost;
            if (GetMessageA(&msg, NULL, 0, 0))
                DispatchMessageA(&msg);
        } else {
            request = kNotify;
            std::unique_lock<std::mutex> guard(lock);
            woken.wait(guard, [&] { return bReady; });
            bare.push_back(NowNs() - nStamp);
            bReady = false;
        }
        bPost = !bPost;
    }
    request = kQuit;
    driver.join();
    const double dPost = static_cast<double>(Median(wnd.latencies));
    const double dBare = static_cast<double>(Median(bare));
    state.counters["post_to_handler_ns"] = dPost;
    state.counters["bare_cv_wake_ns"] = dBare;
    state.counters["ratio"] = dBare > 0 ? dPost / dBare : 0;
    wnd.DestroyWindow();
}
BENCHMARK(BM_LiveWakeAgainstConditionVariable)->Iterations(20000)->UseRealTime();

}  // namespace
