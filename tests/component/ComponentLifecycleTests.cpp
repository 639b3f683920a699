// The component's object: its window, Open's block size, the start and stop
// of the modes without a sound card, and its texts.
#include <gtest/gtest.h>

#include "ComponentTestSupport.h"
#include "afx/MemoryException.h"
#include "support/TestSupport.h"
#include "vector/FVMException.h"
#include "win/FaultInjection.h"

using namespace comptest;

namespace {

// A fault stays armed until it is reset, and CreateFailuresNameTheirStep arms two without
// resetting them itself. TearDown clears them even when an ASSERT leaves the test early, so that
// no fault reaches the next test.
class ComponentLifecycle : public ::testing::Test {
protected:
    void TearDown() override { zoq::fault::Reset(); }
};

// For a bare component without a Rig. The copy into std::string makes EXPECT_EQ compare the
// characters and print both texts on a mismatch.
std::string ErrorOf(CZOQAudioInput& input)
{
    CString str;
    input.GetErrorString(str);
    return std::string(str);
}

}  // namespace

TEST_F(ComponentLifecycle, NewComponentHasTheStartingTexts)
{
    // Create is not called here, so the window handle is still null. Both texts are compared
    // character for character and must be changed together with the component's.
    CZOQAudioInput input;
    EXPECT_EQ(ErrorOf(input), "No futher error info.");
    CString strVersion;
    input.GetVersionString(strVersion);
    EXPECT_STREQ(strVersion, "Version 1.560  09/23/1998");
    EXPECT_FALSE(input.IsRunning());
    EXPECT_EQ(input.GetSafeHwnd(), nullptr);
}

TEST_F(ComponentLifecycle, CreateMakesAHiddenChildWithTheDeviceWindowBelowIt)
{
    // Rig's constructor has already run Create with rig.wnd as the parent. The checks go through
    // CWnd& to look at the component purely as a window.
    Rig rig;
    CWnd& wnd = rig.input;
    EXPECT_EQ(wnd.GetParentHwnd(), rig.wnd.GetSafeHwnd());
    EXPECT_EQ(wnd.GetDlgCtrlID(), 1001);
    // Equality with WS_CHILD alone rules out WS_VISIBLE and every other style bit, not just the
    // lack of a visible window.
    EXPECT_EQ(wnd.GetStyle(), static_cast<DWORD>(WS_CHILD));
    // The permanent map must hold the component object itself, so that messages to the handle
    // reach its own message map.
    EXPECT_EQ(CWnd::FromHandlePermanent(wnd.GetSafeHwnd()), &wnd);
    EXPECT_FALSE(wnd.IsWindowVisible());
    CString strName;
    wnd.GetWindowText(strName);
    EXPECT_STREQ(strName, "CZOQAudioInputWnd");
    EXPECT_TRUE(rig.input.MessageMapIsAnEmptyLinkToCWnds());
}

TEST_F(ComponentLifecycle, CreateFailuresNameTheirStep)
{
    CNoticeWnd wnd;
    {
        CZOQAudioInput input;
        EXPECT_FALSE(input.Create(NULL, kNotifyMsg));
        EXPECT_EQ(ErrorOf(input), "CZOQAudioInput::Create(): pNotifyWnd == NULL");
    }
    {
        CZOQAudioInput input;
        // The count starts at the arming, after the notice window was made, so 1 is the
        // component's own window. In the next block 2 lets that one pass and refuses the window of
        // m_WaveAudio.
        zoq::fault::Arm("CreateWindow", 1);
        EXPECT_FALSE(input.Create(&wnd, kNotifyMsg));
        EXPECT_EQ(ErrorOf(input), "CZOQAudioInput::Create(): CWnd::Create() failed.");
        EXPECT_EQ(input.GetSafeHwnd(), nullptr);
    }
    {
        CZOQAudioInput input;
        zoq::fault::Arm("CreateWindow", 2);
        EXPECT_FALSE(input.Create(&wnd, kNotifyMsg));
        EXPECT_EQ(ErrorOf(input), "CZOQAudioInput::Create(): m_WaveAudio.Create() failed.");
        EXPECT_NE(input.GetSafeHwnd(), nullptr) << "the component's own window stays";
    }
}

TEST_F(ComponentLifecycle, OpenSizesTheBlockFromRateAndDuration)
{
    struct Case {
        DWORD dwRate;
        DWORD dwMs;
        int nBytes;
    };
    // Half a sample is dropped: 11025 Hz for 100 ms is 1102.5 samples, giving 1102 samples and
    // 2204 bytes. A product of 999 still gives one sample, while the next test shows that 998
    // gives none, so a plain dwRate * dwMs / 1000 would break the 999 rows.
    const Case cases[] = {
        {8000, 20, 320}, {11025, 100, 2204}, {22050, 10, 440}, {11025, 1000, 22050}, {16000, 20, 640}, {999, 1, 2},
        {1, 999, 2},     {44100, 1, 88},     {8000, 1, 16},    {3000, 1, 6},         {22050, 3, 132},  {11025, 7, 154},
    };
    for (const Case& c : cases) {
        // The size may not depend on the mode. These modes open without the sound card, so rates
        // such as 999 Hz are accepted, and 7 stands for a mode the component does not know.
        for (UINT nMode : std::initializer_list<UINT>{MODE_FILE_INPUT, MODE_FILE_OUTPUT, 7}) {
            Rig rig;
            ASSERT_TRUE(rig.input.Open(c.dwRate, c.dwMs, nMode)) << c.dwRate << " Hz " << c.dwMs << " ms";
            EXPECT_EQ(rig.input.BufferBytes(), c.nBytes) << c.dwRate << " Hz " << c.dwMs << " ms";
            // A sample takes two bytes in the block and one float in the vector.
            EXPECT_EQ(rig.input.VectorSize(), c.nBytes / 2);
            EXPECT_EQ(rig.input.DataVector().GetTag(), 1);
        }
    }
}

TEST_F(ComponentLifecycle, OpenOfABlockWithNoSampleThrowsTheVectorsException)
{
    for (auto [dwRate, dwMs] : {std::pair<DWORD, DWORD>{8000, 0}, {998, 1}, {1, 998}, {0, 20}}) {
        Rig rig;
        // Cleared first, so that the text checked after the exception shows that Open left the
        // error string alone when it threw.
        rig.input.ClearErrorString();
        try {
            rig.input.Open(dwRate, dwMs, MODE_FILE_INPUT);
            ADD_FAILURE() << "no exception for " << dwRate << " x " << dwMs;
        } catch (CFVMException* e) {
            // The exception is thrown by pointer and the handler owns it: m_cause has to be read
            // before Delete.
            EXPECT_EQ(e->m_cause, CFVMException::invalidSize);
            e->Delete();
        }
        EXPECT_FALSE(rig.input.IsOpen());
        EXPECT_EQ(rig.Error(), "No futher error info.");
        EXPECT_TRUE(rig.input.Open(8000, 20, MODE_FILE_INPUT)) << "a later Open succeeds";
    }
}

TEST_F(ComponentLifecycle, EveryFailedAllocationOfOpenLeavesItClosedAndHoldingNothing)
{
    // Fails Open's first, second, ... allocation until Open needs no more,
    // each time in a new component (some room is taken by the first Open only).
    for (UINT nMode :
         {MODE_FILE_INPUT, MODE_FILE_OUTPUT, MODE_WAVE_INPUT, MODE_FILE_PLAYBACK, MODE_WAVE_INPUT_RECORD}) {
        for (unsigned nth = 1;; ++nth) {
            // The loop ends when Open succeeds with the fault still waiting. If a mode needed
            // three allocations, passes 1 to 3 would fail and pass 4 would open and break. The
            // limit turns an Open that never succeeds into a failure instead of an endless loop.
            ASSERT_LT(nth, 20u) << "mode " << nMode;
            Rig rig;
            zoq::fault::Arm("Allocate", nth);
            BOOL bOpened = FALSE;
            bool bThrown = false;
            try {
                bOpened = rig.input.Open(8000, 20, nMode);
            } catch (CMemoryException* e) {
                bThrown = true;
                e->Delete();
            } catch (CFVMException* e) {
                bThrown = true;  // the vector's own storage was the one refused
                EXPECT_EQ(e->m_cause, CFVMException::allocFailed);
                e->Delete();
            }
            // Disarmed before anything else runs, since a fault that Open did not reach would
            // otherwise strike Close or the second Open.
            zoq::fault::Reset();
            if (bOpened) {
                EXPECT_TRUE(rig.input.Close());
                break;
            }
            // A refused allocation may surface in two ways: as an exception, or as FALSE with the
            // device layer's failure in the error text. Returning FALSE with some other text fails
            // here.
            EXPECT_TRUE(bThrown || rig.Error().find("m_WaveAudio.Open() failed.") != std::string::npos)
                << "mode " << nMode << " allocation " << nth << ": " << rig.Error();
            EXPECT_FALSE(rig.input.IsOpen());
            // The same component opens again with nothing armed, so the failed attempt must have
            // left no state that blocks it.
            ASSERT_TRUE(rig.input.Open(8000, 20, nMode)) << "mode " << nMode << " after allocation " << nth;
            EXPECT_TRUE(rig.input.Close());
        }
    }
}

TEST_F(ComponentLifecycle, OpenOfABlockTooLargeForItsByteCountIsOutOfMemory)
{
    Rig rig;
    bool bThrown = false;
    try {
        // 22050 Hz for 4294967295 ms is about 94.7 billion samples, or 189 billion bytes, far
        // beyond a 32-bit count. The refusal must be CMemoryException; the vector's CFVMException
        // is not caught here and would fail the test.
        rig.input.Open(22050, 0xFFFFFFFFu, MODE_FILE_INPUT);
    } catch (CMemoryException* e) {
        bThrown = true;
        e->Delete();
    }
    EXPECT_TRUE(bThrown);
    EXPECT_FALSE(rig.input.IsOpen());
}

TEST_F(ComponentLifecycle, OpenTwiceRefusesAndKeepsTheFirst)
{
    Rig rig;
    ASSERT_TRUE(rig.input.Open(8000, 20, MODE_FILE_INPUT));
    // Rate, duration and mode all differ from the first call, so a partial takeover would show:
    // the size must stay 320 and not become 2204.
    EXPECT_FALSE(rig.input.Open(11025, 100, MODE_FILE_OUTPUT));
    EXPECT_EQ(rig.Error(), "CZOQAudioInput::Open(): Already open.");
    EXPECT_EQ(rig.input.BufferBytes(), 320);
    EXPECT_TRUE(rig.input.Close());
    EXPECT_TRUE(rig.input.Open(11025, 100, MODE_FILE_OUTPUT));
    EXPECT_EQ(rig.input.BufferBytes(), 2204);
}

TEST_F(ComponentLifecycle, DeviceModeOpenAtAnUnsupportedRateComposesTheDeviceText)
{
    for (UINT nMode : {MODE_WAVE_INPUT, MODE_FILE_PLAYBACK, MODE_WAVE_INPUT_RECORD}) {
        Rig rig;
        // The text has two lines, the component's own step and, after the newline, the reason from
        // the device layer.
        EXPECT_FALSE(rig.input.Open(16000, 20, nMode));
        EXPECT_EQ(rig.Error(),
                  "CZOQAudioInput::Open(): m_WaveAudio.Open() failed.\nCWaveAudioIO::Open(): Invalid sample rate.");
        EXPECT_FALSE(rig.input.IsOpen());
        EXPECT_TRUE(rig.input.Open(8000, 20, nMode)) << "nothing stays taken after the failure";
        EXPECT_TRUE(rig.input.Close());
    }
    // The file modes do not ask the card, so the rate that was refused above opens here.
    for (UINT nMode : {MODE_FILE_INPUT, MODE_FILE_OUTPUT}) {
        Rig rig;
        EXPECT_TRUE(rig.input.Open(16000, 20, nMode));
    }
}

TEST_F(ComponentLifecycle, DeviceModeOpenWithoutDeviceMemoryComposesTheDeviceText)
{
    for (UINT nMode : {MODE_WAVE_INPUT, MODE_FILE_PLAYBACK, MODE_WAVE_INPUT_RECORD}) {
        Rig rig;
        // Two GlobalAlloc calls succeed before the third is refused, so Open fails midway and has
        // to undo what it did. The later Open on the same component checks that.
        zoq::fault::Arm("GlobalAlloc", 3);
        EXPECT_FALSE(rig.input.Open(8000, 20, nMode));
        zoq::fault::Reset();
        EXPECT_EQ(rig.Error(),
                  "CZOQAudioInput::Open(): m_WaveAudio.Open() failed.\nCWaveAudioIO::Open(): Memory allocation error.");
        EXPECT_FALSE(rig.input.IsOpen());
        EXPECT_TRUE(rig.input.Open(8000, 20, nMode));
    }
}

TEST_F(ComponentLifecycle, StartBeforeOpenOrWhileRunningRefusesSilently)
{
    // Declared before the Rig and so destroyed after it: the Rig's destructor stops the run that
    // is still writing out.wav while the directory object exists.
    zoqtest::TempDir dir;
    Rig rig;
    rig.input.ClearErrorString();
    EXPECT_FALSE(rig.input.Start(dir.File("out.wav").c_str()));
    EXPECT_EQ(rig.Error(), "No futher error info.");

    ASSERT_TRUE(rig.input.Open(8000, 20, MODE_FILE_OUTPUT));
    ASSERT_TRUE(rig.input.Start(dir.File("out.wav").c_str()));
    EXPECT_FALSE(rig.input.Start(dir.File("other.wav").c_str()));
    // The overload with a part of the file refuses in the same way. Neither call may set an error
    // text or create other.wav.
    EXPECT_FALSE(rig.input.Start(dir.File("other.wav").c_str(), 0, 0));
    EXPECT_EQ(rig.Error(), "No futher error info.");
    EXPECT_FALSE(std::filesystem::exists(dir.File("other.wav")));
}

TEST_F(ComponentLifecycle, StopAndCloseOfAnIdleComponentSucceedAndPostNothing)
{
    Rig rig;
    EXPECT_TRUE(rig.input.Stop());
    EXPECT_TRUE(rig.input.Close());
    ASSERT_TRUE(rig.input.Open(8000, 20, MODE_FILE_INPUT));
    EXPECT_TRUE(rig.input.Stop());
    // Notices arrive through the message queue, so an empty list proves something only after the
    // queue has been pumped.
    zoqtest::PumpMessages();
    EXPECT_TRUE(rig.wnd.m_notices.empty());
}

TEST_F(ComponentLifecycle, UnknownModeStartsAndStopsWithoutBlocks)
{
    zoqtest::TempDir dir;
    Rig rig;
    ASSERT_TRUE(rig.input.Open(8000, 20, 7));
    ASSERT_TRUE(rig.input.Start(dir.File("nothing.wav").c_str()));
    EXPECT_TRUE(rig.input.IsRunning());
    rig.input.RequestBuffer();
    CFloatVector vector;
    // 160 samples is the right length for 8000 Hz and 20 ms, which leaves the mode as the only
    // reason for the refusal.
    vector.SetSize(160, 1);
    EXPECT_FALSE(rig.input.WriteBuffer(&vector));
    EXPECT_EQ(rig.Error(), "CZOQAudioInput::WriteBuffer(): Invalid mode.");
    EXPECT_TRUE(rig.input.Stop());
    EXPECT_FALSE(rig.input.IsRunning());
    zoqtest::PumpMessages();
    // No NOTIFY_DATA comes between the two, although RequestBuffer was called during the run. The
    // second notice carries the reason for the stop in lParam.
    EXPECT_EQ(rig.wnd.Codes(), (std::vector<WPARAM>{NOTIFY_STARTED, NOTIFY_STOPPED}));
    EXPECT_EQ(rig.wnd.m_notices[1].lParam, STOP_REASON_CALLER);
    EXPECT_FALSE(std::filesystem::exists(dir.File("nothing.wav")));
}

TEST_F(ComponentLifecycle, ErrorTextOutlivesLaterSuccessUntilCleared)
{
    zoqtest::TempDir dir;
    Rig rig;
    ASSERT_TRUE(rig.input.Open(8000, 20, MODE_FILE_INPUT));
    // This refusal sets the text. The Close, Open, Start and Stop after it succeed and must not
    // wipe it; only ClearErrorString does.
    EXPECT_FALSE(rig.input.Open(8000, 20, MODE_FILE_INPUT));
    EXPECT_TRUE(rig.input.Close());
    ASSERT_TRUE(rig.input.Open(8000, 20, MODE_FILE_OUTPUT));
    ASSERT_TRUE(rig.input.Start(dir.File("a.wav").c_str()));
    EXPECT_TRUE(rig.input.Stop());
    EXPECT_EQ(rig.Error(), "CZOQAudioInput::Open(): Already open.");
    rig.input.ClearErrorString();
    EXPECT_EQ(rig.Error(), "No futher error info.");
}
