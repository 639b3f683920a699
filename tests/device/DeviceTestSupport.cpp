/*
 * Runs a wave device with a window that stands in for its owner and logs what the owner is told. A
 * notice reaches the owner's window procedure, is logged, goes to the test's callback if it
 * returns a block, and then the block may be queued again. Tests wait by pumping messages until
 * the log holds enough notices of one kind.
 */
#include "DeviceTestSupport.h"

#include "support/TestSupport.h"
#include "win/FaultInjection.h"
#include "win/drivers/VirtualWaveCard.h"

namespace devtest {

LRESULT TestWaveAudioIO::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A depth rather than a flag, because a nested call would clear a flag while the outer one is
    // still running.
    ++m_nDepth;
    LRESULT lResult = CWaveAudioIO::WindowProc(message, wParam, lParam);
    --m_nDepth;
    return lResult;
}

OwnerWindow::OwnerWindow(TestWaveAudioIO& io) : m_io(io)
{
    CreateEx(0, NULL, "owner", WS_POPUP, 0, 0, 0, 0, NULL, NULL);
}

OwnerWindow::~OwnerWindow()
{
    if (m_hWnd != NULL)
        DestroyWindow();
}

int OwnerWindow::Count(WPARAM nCode) const
{
    int n = 0;
    for (const Notice& notice : notices)
        n += notice.nCode == nCode;
    return n;
}

bool OwnerWindow::WaitFor(WPARAM nCode, int nTimes)
{
    return zoqtest::PumpUntil([&] { return Count(nCode) >= nTimes; });
}

LRESULT OwnerWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kNotifyMsg)
        return CWnd::WindowProc(message, wParam, lParam);
    Notice notice{wParam, lParam, m_io.InWindowProc()};
    notices.push_back(notice);
    if (wParam == WAVE_NOTIFY_INPUT_DONE || wParam == WAVE_NOTIFY_OUTPUT_DONE) {
        if (onBuffer)
            onBuffer(notice);
        // Read after the callback, which may have changed it for this very block.
        if (bRequeue)
            m_io.QueueBuffer();
    }
    return 0;
}

void OwnedDevice::CreateDevice()
{
    pOwner = new OwnerWindow(io);
    ASSERT_TRUE(io.Create(pOwner, kNotifyMsg));
}

void OwnedDevice::DestroyDevice()
{
    // The device window goes first, since it holds a pointer to the owner.
    io.DestroyWindow();
    delete pOwner;
}

std::string OwnedDevice::Error()
{
    CString str;
    io.GetErrorString(str);
    return static_cast<LPCTSTR>(str);
}

void DeviceTest::SetUp()
{
    zoqtest::UseVirtualCard();
}

void DeviceTest::TearDown()
{
    zoq::fault::Reset();
    zoq::vcard::ResetCard();
    zoqtest::PumpMessages();
}

std::vector<int16_t> Ramp(size_t nSamples, int16_t nStart)
{
    std::vector<int16_t> samples(nSamples);
    for (size_t i = 0; i < nSamples; ++i)
        samples[i] = static_cast<int16_t>(nStart + static_cast<int>(i));
    return samples;
}

}  // namespace devtest
