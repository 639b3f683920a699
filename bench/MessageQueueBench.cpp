// The message queue under the block path: a post taken and dispatched on the
// same thread, a direct send, and a post from a driver-like thread that wakes
// a waiting GetMessageA.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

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

}  // namespace
