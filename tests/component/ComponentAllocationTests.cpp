// The block path takes no memory: every buffer comes from Open. Counted here
// at both doors to the heap, the global operator new (replaced in this test
// program) and the class library's allocation (counted by its fault point).
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <new>
#include <string>

#include "ComponentTestSupport.h"
#include "component/ZOQSession.h"
#include "support/TestSupport.h"
#include "win/FaultInjection.h"
#include "win/drivers/VirtualWaveCard.h"

namespace {

std::atomic<bool> g_bCounting{false};
std::atomic<size_t> g_nNews{0};

void* CountedNew(size_t nBytes)
{
    if (g_bCounting.load(std::memory_order_relaxed))
        g_nNews.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(nBytes != 0 ? nBytes : 1);
}

// Out of line, so that the compiler does not pair a free with a new.
__attribute__((noinline)) void CountedDelete(void* p)
{
    std::free(p);
}

}  // namespace

void* operator new(size_t nBytes)
{
    void* p = CountedNew(nBytes);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* operator new[](size_t nBytes)
{
    return operator new(nBytes);
}

void* operator new(size_t nBytes, const std::nothrow_t&) noexcept
{
    return CountedNew(nBytes);
}

void* operator new[](size_t nBytes, const std::nothrow_t&) noexcept
{
    return CountedNew(nBytes);
}

void operator delete(void* p) noexcept
{
    CountedDelete(p);
}

void operator delete[](void* p) noexcept
{
    CountedDelete(p);
}

void operator delete(void* p, size_t) noexcept
{
    CountedDelete(p);
}

void operator delete[](void* p, size_t) noexcept
{
    CountedDelete(p);
}

using namespace comptest;

namespace {

const size_t kBlocks = 1000;

// Counts every allocation between its construction and Stop.
class AllocationCount {
public:
    AllocationCount()
    {
        zoq::fault::Arm("Allocate", UINT_MAX);
        g_nNews = 0;
        g_bCounting = true;
    }
    ~AllocationCount() { Stop(); }
    void Stop()
    {
        if (!g_bCounting)
            return;
        g_bCounting = false;
        m_nAfxAllocations = zoq::fault::Calls("Allocate");
        zoq::fault::Reset();
    }
    size_t News() const { return g_nNews; }
    unsigned AfxAllocations() const { return m_nAfxAllocations; }

private:
    unsigned m_nAfxAllocations = 0;
};

// Dispatches until the window has seen nCount blocks; no std::function on the way.
bool PumpToBlock(CNoticeWnd& wnd, size_t nCount)
{
    for (long nSpins = 0; wnd.m_nDataNotices < nCount; ++nSpins) {
        MSG msg;
        if (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        else if (nSpins > 10000000)
            return false;
    }
    return true;
}

}  // namespace

TEST(ComponentAllocation, FileInputDeliversAThousandBlocksWithoutTouchingTheHeap)
{
    // Small blocks through the reader's window, and blocks of a second, which
    // fill its wide window once every twelve blocks.
    struct Case {
        DWORD dwRate;
        DWORD dwMs;
        size_t nBlocks;
    };
    for (const Case& c : {Case{8000, 20, kBlocks}, Case{11025, 1000, 40}}) {
        const size_t nBlockSamples = c.dwRate * c.dwMs / 1000;
        std::vector<int16_t> samples(nBlockSamples * (c.nBlocks + 10));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>((i * 2654435761u) >> 20);
        // A TIMIT reader opens, reads at its position and closes its file for
        // every block.
        for (bool bTimit : {false, true}) {
            SCOPED_TRACE(std::string(bTimit ? "TIMIT, " : "WAVE, ") + std::to_string(nBlockSamples) + " samples");
            zoqtest::TempDir dir;
            const std::string path = dir.File("long");
            zoqtest::WriteBytes(path, bTimit ? MakeTimit(c.dwRate, samples) : zoqtest::MakeWave16(c.dwRate, samples));

            Rig rig;
            rig.wnd.m_bKeepBlocks = false;
            ASSERT_TRUE(rig.input.Open(c.dwRate, c.dwMs, MODE_FILE_INPUT));
            ASSERT_TRUE(rig.input.Start(path.c_str()));
            ASSERT_TRUE(PumpToBlock(rig.wnd, 1));

            AllocationCount count;
            bool bDelivered = true;
            for (size_t n = 2; n <= c.nBlocks + 1 && bDelivered; ++n) {
                rig.input.RequestBuffer();
                bDelivered = PumpToBlock(rig.wnd, n);
            }
            count.Stop();
            ASSERT_TRUE(bDelivered);
            EXPECT_TRUE(rig.input.IsRunning());
            EXPECT_EQ(count.News(), 0u);
            EXPECT_EQ(count.AfxAllocations(), 0u);
        }
    }
}

// The session's own path: the request handled by a call, the notice taken
// by its loop, the block given out in place (Next) or copied (NextInto).
TEST(ComponentAllocation, SessionFileInputGivesAThousandBlocksWithoutTouchingTheHeap)
{
    std::vector<int16_t> samples(160 * (2 * kBlocks + 10));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>((i * 2654435761u) >> 20);
    zoqtest::TempDir dir;
    const std::string path = dir.File("long.wav");
    zoqtest::WriteBytes(path, zoqtest::MakeWave16(8000, samples));
    // A channel of a 24-bit stereo file, decoded as it is read.
    const std::string decoded = dir.File("long-24-bit-stereo.wav");
    std::vector<uint8_t> frames(6 * samples.size());
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    zoqtest::WriteBytes(decoded, zoqtest::MakeWave(8000, 2, 24, frames));
    for (const auto& [strFile, nChannel] : {std::pair<std::string, int>{path, 0}, {decoded, 2}}) {
        SCOPED_TRACE(strFile);
        CZOQSession::Settings settings;
        settings.strFile = strFile;
        settings.nChannel = nChannel;
        CZOQSession session(settings);
        ASSERT_TRUE(session.Next());
        std::vector<float> target(160);

        AllocationCount count;
        bool bDelivered = true;
        for (size_t n = 0; n < kBlocks && bDelivered; ++n)
            bDelivered = session.Next() && session.NextInto(target.data());
        count.Stop();
        ASSERT_TRUE(bDelivered);
        EXPECT_EQ(count.News(), 0u);
        EXPECT_EQ(count.AfxAllocations(), 0u);
    }
}

TEST(ComponentAllocation, FileOutputWritesAThousandBlocksWithoutTouchingTheHeap)
{
    zoqtest::TempDir dir;
    Rig rig;
    ASSERT_TRUE(rig.input.Open(8000, 20, MODE_FILE_OUTPUT));
    ASSERT_TRUE(rig.input.Start(dir.File("out.wav").c_str()));
    CFloatVector vector;
    vector.SetSize(160, 1);
    for (int i = 0; i < 160; ++i)
        vector.GetData()[i] = 100.5f * static_cast<float>(i - 80);

    AllocationCount count;
    BOOL bWritten = TRUE;
    for (size_t n = 0; n < kBlocks && bWritten; ++n)
        bWritten = rig.input.WriteBuffer(&vector);
    count.Stop();
    EXPECT_TRUE(bWritten);
    EXPECT_EQ(count.News(), 0u);
    EXPECT_EQ(count.AfxAllocations(), 0u);
    EXPECT_TRUE(rig.input.Stop());
    EXPECT_EQ(zoqtest::ReadBytes(dir.File("out.wav")).size(), 46u + kBlocks * 320u);
}

TEST(ComponentAllocation, SoundCardModesMoveAThousandBlocksWithoutTouchingTheHeap)
{
    zoqtest::UseVirtualCard();
    zoq::vcard::SetPace(zoq::vcard::Pace::Stepped);
    zoqtest::TempDir dir;
    const std::string in = dir.File("long.wav");
    zoqtest::WriteBytes(in, zoqtest::MakeWave16(8000, std::vector<int16_t>(160 * (kBlocks + 10), 1234)));

    // Live input writing every block back, and playback refilling every buffer.
    for (UINT nMode : {MODE_WAVE_INPUT_RECORD, MODE_FILE_PLAYBACK}) {
        SCOPED_TRACE(::testing::Message() << "mode " << nMode);
        const bool bInput = nMode == MODE_WAVE_INPUT_RECORD;
        Rig rig;
        rig.wnd.m_bKeepBlocks = false;
        size_t nWritten = 0;
        if (bInput)
            rig.wnd.m_onData = [&](CFloatVector* pVector) { nWritten += rig.input.WriteBuffer(pVector) ? 1 : 0; };
        ASSERT_TRUE(rig.input.Open(8000, 20, nMode));
        ASSERT_TRUE(rig.input.Start(bInput ? dir.File("rec.wav").c_str() : in.c_str()));
        ASSERT_TRUE(zoqtest::PumpUntil([&] { return rig.input.IsRunning(); }));
        auto moveBlocks = [&](size_t nFirst, size_t nLast) {
            bool bDelivered = true;
            for (size_t n = nFirst; n <= nLast && bDelivered; ++n)
                bDelivered = zoq::vcard::CompleteNext(bInput) && PumpToBlock(rig.wnd, n);
            return bDelivered;
        };
        // The first blocks let the message queue reach the size it keeps.
        const size_t kWarmUp = 8;
        ASSERT_TRUE(moveBlocks(1, kWarmUp));

        AllocationCount count;
        const bool bDelivered = moveBlocks(kWarmUp + 1, kWarmUp + kBlocks);
        count.Stop();
        ASSERT_TRUE(bDelivered);
        EXPECT_EQ(count.News(), 0u);
        EXPECT_EQ(count.AfxAllocations(), 0u);
        EXPECT_EQ(nWritten, bInput ? kWarmUp + kBlocks : 0u);
        EXPECT_TRUE(rig.input.Stop());
        ASSERT_TRUE(zoqtest::PumpUntil([&] { return !rig.input.IsRunning(); }));
    }
    zoq::vcard::ResetCard();
}
