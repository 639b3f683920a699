// The device block path on the virtual card: one recorded block from the
// driver's completion to the owner's notice and back into the driver's
// queue, stepped on one thread and at the card's fast pace; then the whole
// live input path through the library's session; with the number of
// allocations each block costs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "component/ZOQSession.h"
#include "device/WaveAudioIO.h"
#include "win/drivers/VirtualWaveCard.h"

namespace {

std::atomic<unsigned long> g_nAllocations{0};

}  // namespace

// Counts every allocation of the program; a relaxed add costs next to nothing.
// The replacement pair is malloc and free, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t nBytes)
{
    g_nAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(nBytes == 0 ? 1 : nBytes))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

namespace {

const UINT kNotifyMsg = 1029;

// The component's part: take the block, give it back.
class Owner : public CWnd {
public:
    explicit Owner(CWaveAudioIO& io) : m_io(io) { CreateEx(0, NULL, "bench", WS_POPUP, 0, 0, 0, 0, NULL, NULL); }
    ~Owner() override { DestroyWindow(); }

    unsigned long nBlocks = 0;
    bool bOpened = false;
    bool bClosed = false;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != kNotifyMsg)
            return CWnd::WindowProc(message, wParam, lParam);
        if (wParam == WAVE_NOTIFY_INPUT_DONE) {
            benchmark::DoNotOptimize(*reinterpret_cast<const BYTE*>(lParam));
            m_io.QueueBuffer();
            ++nBlocks;
        }
        bOpened = bOpened || wParam == WAVE_NOTIFY_OPENED;
        bClosed = bClosed || wParam == WAVE_NOTIFY_CLOSED;
        return 0;
    }

private:
    CWaveAudioIO& m_io;
};

void DispatchUntil(const bool& bDone)
{
    MSG msg;
    while (!bDone && GetMessageA(&msg, NULL, 0, 0))
        DispatchMessageA(&msg);
}

void DispatchAll()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

void RunInput(benchmark::State& state, zoq::vcard::Pace pace)
{
    setenv("ZOQAIN_WAVE_DRIVER", "virtual", 1);
    zoq::vcard::ResetCard();
    zoq::vcard::SetPace(pace);
    CWaveAudioIO io;
    Owner owner(io);
    io.Create(&owner, kNotifyMsg);
    io.Open(8000, 320, WAVE_DIR_IN);
    io.Start();
    DispatchUntil(owner.bOpened);
    unsigned long nAllocationsBefore = g_nAllocations.load();
    unsigned long nBlocksBefore = owner.nBlocks;
    MSG msg;
    for (auto _ : state) {
        if (pace == zoq::vcard::Pace::Stepped)
            zoq::vcard::CompleteNext(true);
        if (GetMessageA(&msg, NULL, 0, 0))
            DispatchMessageA(&msg);
    }
    unsigned long nBlocks = owner.nBlocks - nBlocksBefore;
    state.counters["blocks"] = static_cast<double>(nBlocks);
    state.counters["allocs/block"] =
        nBlocks == 0 ? 0.0 : static_cast<double>(g_nAllocations.load() - nAllocationsBefore) / nBlocks;
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(nBlocks), benchmark::Counter::kIsRate);
    io.Stop();
    DispatchUntil(owner.bClosed);
    io.Close();
    io.DestroyWindow();
    DispatchAll();
    zoq::vcard::ResetCard();
}

void BM_DeviceInputBlockStepped(benchmark::State& state)
{
    RunInput(state, zoq::vcard::Pace::Stepped);
}
BENCHMARK(BM_DeviceInputBlockStepped);

void BM_DeviceInputBlockFastCard(benchmark::State& state)
{
    RunInput(state, zoq::vcard::Pace::Fast);
}
BENCHMARK(BM_DeviceInputBlockFastCard);

// Live input as a program pulls it: the card's block through the component
// and the session's one copy, at the card's fast pace.
void BM_SessionLiveInputFastCard(benchmark::State& state)
{
    setenv("ZOQAIN_WAVE_DRIVER", "virtual", 1);
    zoq::vcard::ResetCard();
    zoq::vcard::SetPace(zoq::vcard::Pace::Fast);
    CZOQSession::Settings settings;
    settings.nMode = MODE_WAVE_INPUT;
    CZOQSession session(settings);
    benchmark::DoNotOptimize(session.Next().begin());  // the card runs
    const unsigned long nAllocationsBefore = g_nAllocations.load();
    unsigned long nBlocks = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(session.Next().begin()[0]);
        ++nBlocks;
    }
    state.counters["allocs/block"] = static_cast<double>(g_nAllocations.load() - nAllocationsBefore) / nBlocks;
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(nBlocks), benchmark::Counter::kIsRate);
    session.Close();
    zoq::vcard::ResetCard();
}
BENCHMARK(BM_SessionLiveInputFastCard);

}  // namespace
