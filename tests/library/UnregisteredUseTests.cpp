// Components need only the loaded library, not its registration: this program
// links the library and never calls ZOQAin_InitExtDll.
#include <gtest/gtest.h>

#include "afx/Wnd.h"
#include "component/ZOQAudioInput.h"
#include "support/TestSupport.h"

namespace {

const UINT kNotifyMsg = WM_USER + 300;

// The calling program's window: asks for the next block after each one.
class CRequestingWnd : public CWnd {
public:
    CZOQAudioInput* m_pInput = nullptr;
    int m_nBlocks = 0;
    int m_nSamples = 0;
    bool m_bStopped = false;
    // Starts at -1 so that a stop message that did not arrive is not mistaken for a reason of 0.
    LPARAM m_lStopReason = -1;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != kNotifyMsg)
            return CWnd::WindowProc(message, wParam, lParam);
        if (wParam == NOTIFY_DATA) {
            ++m_nBlocks;
            // For NOTIFY_DATA lParam carries a pointer to the block; for NOTIFY_STOPPED it carries
            // the reason itself. The block is read during the message and the pointer is not kept.
            m_nSamples += reinterpret_cast<CFloatVector*>(lParam)->GetSize();
        } else if (wParam == NOTIFY_STOPPED) {
            m_bStopped = true;
            m_lStopReason = lParam;
        }
        // The request after NOTIFY_STARTED asks for the first block and the one after NOTIFY_DATA
        // for the next. Nothing is requested once the input has stopped.
        if (wParam == NOTIFY_STARTED || wParam == NOTIFY_DATA)
            m_pInput->RequestBuffer();
        return 0;
    }
};

TEST(UnregisteredLibrary, ComponentsOpenStartAndDeliverBlocks)
{
    // Shows that the library's classes cannot be found by name here, so what follows works without
    // registration.
    ASSERT_EQ(CRuntimeClass::FromName("CFloatVector"), nullptr);
    const int kSamples = 1000;
    zoqtest::TempDir dir;
    const std::string path = dir.File("ramp.wav");
    std::vector<int16_t> samples(kSamples);
    for (int i = 0; i < kSamples; ++i)
        samples[i] = static_cast<int16_t>(i * 7);
    zoqtest::WriteBytes(path, zoqtest::MakeWave16(8000, samples));

    CRequestingWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, NULL, "calling program", WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL));
    CZOQAudioInput input;
    wnd.m_pInput = &input;
    ASSERT_TRUE(input.Create(&wnd, kNotifyMsg));
    ASSERT_TRUE(input.Open(8000, 20, MODE_FILE_INPUT));  // 160 samples a block
    ASSERT_TRUE(input.Start(path.c_str()));
    // Notifications arrive as window messages, so they have to be pumped for the block requests to
    // go on.
    EXPECT_TRUE(zoqtest::PumpUntil([&] { return wnd.m_bStopped; }));
    EXPECT_EQ(wnd.m_lStopReason, STOP_REASON_END_OF_DATA);
    // (1000 + 159) / 160 is 7: six full blocks take 960 samples and the seventh carries the last
    // 40.
    EXPECT_EQ(wnd.m_nBlocks, (kSamples + 159) / 160);
    // The last block is delivered at full size, so 7 * 160 = 1120 samples are counted, 120 more
    // than the file holds.
    EXPECT_EQ(wnd.m_nSamples, wnd.m_nBlocks * 160);
    EXPECT_TRUE(input.Close());
    input.DestroyWindow();
    wnd.DestroyWindow();
}

}  // namespace
