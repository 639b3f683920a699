// The waveIn/waveOut front on the virtual card: the original platform's
// result codes for bad calls, the header flags, and fault injection.
#include <cstdlib>

#include "DeviceTestSupport.h"
#include "support/TestSupport.h"
#include "win/FaultInjection.h"
#include "win/drivers/VirtualWaveCard.h"
#include "win/WaveStats.h"

namespace {

using devtest::DeviceTest;
namespace vcard = zoq::vcard;

// Calls the waveIn and waveOut functions directly and compares what comes back: result codes,
// WAVEHDR flags and the messages sent to a window. The fixture sets the stepped pace after its
// base has prepared the card, so that a test moves the blocks itself with CompleteNext or a reset.
// OpenIn and OpenOut open the mapper's device with the fixture's window as callback, and that
// window keeps the messages in order. A test that queues a block has to take it through prepare,
// add, reset and unprepare, since closing is refused while the block is queued.
WAVEFORMATEX Format(DWORD dwRate, WORD nChannels = 1, WORD nBits = 16)
{
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = nChannels;
    wfx.nSamplesPerSec = dwRate;
    wfx.wBitsPerSample = nBits;
    // One frame in bytes: 1 channel of 16 bits gives 2, so 8000 Hz gives 16000 bytes a second in
    // the next field. An average that disagrees with rate times block size is refused as a bad
    // format.
    wfx.nBlockAlign = static_cast<WORD>(nChannels * nBits / 8);
    wfx.nAvgBytesPerSec = dwRate * wfx.nBlockAlign;
    return wfx;
}

// A window that records the driver's messages, in order.
class RecordingWnd : public CWnd {
public:
    // The window has to exist before a device is opened, because OpenIn and OpenOut hand its
    // m_hWnd to the driver as the callback.
    RecordingWnd() { CreateEx(0, NULL, "driver", WS_POPUP, 0, 0, 0, 0, NULL, NULL); }
    std::vector<UINT> messages;
    std::vector<WAVEHDR*> headers;
    bool WaitCount(size_t n)
    {
        // The test is for n or more, so further messages may still be on their way when this
        // returns. A caller that compares the exact list pumps once more first.
        return zoqtest::PumpUntil([&] { return messages.size() >= n; });
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The six wave messages are numbered without a gap from MM_WOM_OPEN to MM_WIM_DATA, so one
        // range test takes in opening, closing and finished blocks both ways.
        if (message >= MM_WOM_OPEN && message <= MM_WIM_DATA) {
            messages.push_back(message);
            // Just these two messages carry a WAVEHDR in lParam. Opening and closing are recorded
            // without one, so headers can be shorter than messages: two against four in the
            // message order test.
            if (message == MM_WIM_DATA || message == MM_WOM_DONE)
                headers.push_back(reinterpret_cast<WAVEHDR*>(lParam));
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class WaveFrontTest : public DeviceTest {
protected:
    void SetUp() override
    {
        // The base goes first because it brings the card to its clean state; a pace chosen before
        // that could be lost.
        DeviceTest::SetUp();
        // With the stepped pace a started device keeps its blocks queued until the test completes
        // one, so flags and queue lengths can be checked without racing the card.
        vcard::SetPace(vcard::Pace::Stepped);
    }

    HWAVEIN OpenIn(DWORD dwRate = 8000)
    {
        WAVEFORMATEX wfx = Format(dwRate);
        HWAVEIN hwi = NULL;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. After a failed open the test goes on with the NULL handle it started
        // from.
        EXPECT_EQ(MMSYSERR_NOERROR,
                  waveInOpen(&hwi, WAVE_MAPPER, &wfx, reinterpret_cast<DWORD_PTR>(wnd.m_hWnd), 0, CALLBACK_WINDOW));
        return hwi;
    }

    HWAVEOUT OpenOut(DWORD dwRate = 8000)
    {
        WAVEFORMATEX wfx = Format(dwRate);
        HWAVEOUT hwo = NULL;
        EXPECT_EQ(MMSYSERR_NOERROR,
                  waveOutOpen(&hwo, WAVE_MAPPER, &wfx, reinterpret_cast<DWORD_PTR>(wnd.m_hWnd), 0, CALLBACK_WINDOW));
        return hwo;
    }

    // The header borrows the vector's memory, so the vector must not be resized or destroyed while
    // the header is in use. Flags start at zero, which means unprepared. The driver is later given
    // the address of the caller's copy, so that copy must stay in place until it is unprepared.
    WAVEHDR MakeHeader(std::vector<char>& data)
    {
        WAVEHDR wh{};
        wh.lpData = data.data();
        wh.dwBufferLength = static_cast<DWORD>(data.size());
        return wh;
    }

    // Built with the fixture object, before SetUp, and destroyed after TearDown, so its handle is
    // valid during the whole test body.
    RecordingWnd wnd;
};

TEST_F(WaveFrontTest, OneDeviceEachWayWhenTheCardIsThere)
{
    EXPECT_EQ(1u, waveInGetNumDevs());
    EXPECT_EQ(1u, waveOutGetNumDevs());
    EXPECT_STREQ("virtual", ZoqWaveDriverName());
    // The change shows in the very next calls: the device counts are not fixed by the earlier
    // ones.
    vcard::SetNoDevices(true);
    EXPECT_EQ(0u, waveInGetNumDevs());
    EXPECT_EQ(0u, waveOutGetNumDevs());
    WAVEFORMATEX wfx = Format(8000);
    HWAVEIN hwi = NULL;
    // The format is a good one and the mapper is asked for, so the lack of a device alone decides
    // the code.
    EXPECT_EQ(MMSYSERR_NODRIVER, waveInOpen(&hwi, WAVE_MAPPER, &wfx, 0, 0, CALLBACK_NULL));
}

TEST_F(WaveFrontTest, AnUnknownDriverNameGivesNoDevice)
{
    setenv("ZOQAIN_WAVE_DRIVER", "nonesuch", 1);
    EXPECT_EQ(0u, waveInGetNumDevs());
    EXPECT_EQ(0u, waveOutGetNumDevs());
    EXPECT_STREQ("", ZoqWaveDriverName());
    WAVEFORMATEX wfx = Format(8000);
    HWAVEOUT hwo = NULL;
    EXPECT_EQ(MMSYSERR_NODRIVER, waveOutOpen(&hwo, WAVE_MAPPER, &wfx, 0, 0, CALLBACK_NULL));
    char szError[256];
    // The result code tells just that no driver is there. The text adds the name that was set, the
    // variable it came from and the names it takes.
    ZoqGetWaveDriverError(szError, sizeof szError);
    EXPECT_STREQ("unknown wave driver 'nonesuch' in ZOQAIN_WAVE_DRIVER; it takes alsa or virtual", szError);
}

TEST_F(WaveFrontTest, OpenAcceptsOnlySixteenBitMonoAtTheThreeRates)
{
    struct Case {
        WAVEFORMATEX wfx;
        MMRESULT expected;
    };
    WAVEFORMATEX notPcm = Format(8000);
    // The other fields stay right, here and in badAverage, so that the refusal can be put down to
    // the one changed field. The right average would be 16000.
    notPcm.wFormatTag = 3;
    WAVEFORMATEX badAverage = Format(8000);
    badAverage.nAvgBytesPerSec = 8000;
    const Case cases[] = {
        {Format(8000), MMSYSERR_NOERROR},       {Format(11025), MMSYSERR_NOERROR}, {Format(22050), MMSYSERR_NOERROR},
        {Format(16000), WAVERR_BADFORMAT},      {Format(44100), WAVERR_BADFORMAT}, {Format(8000, 2), WAVERR_BADFORMAT},
        {Format(8000, 1, 8), WAVERR_BADFORMAT}, {notPcm, WAVERR_BADFORMAT},        {badAverage, WAVERR_BADFORMAT},
    };
    for (const Case& c : cases) {
        HWAVEIN hwi = NULL;
        // A query opens nothing, so there is no input handle to close. The output below is really
        // opened and must be closed again before the next case.
        EXPECT_EQ(c.expected, waveInOpen(&hwi, WAVE_MAPPER, &c.wfx, 0, 0, WAVE_FORMAT_QUERY)) << c.wfx.nSamplesPerSec;
        HWAVEOUT hwo = NULL;
        MMRESULT r = waveOutOpen(&hwo, WAVE_MAPPER, &c.wfx, 0, 0, CALLBACK_NULL);
        EXPECT_EQ(c.expected, r) << c.wfx.nSamplesPerSec;
        if (r == MMSYSERR_NOERROR) {
            EXPECT_EQ(MMSYSERR_NOERROR, waveOutClose(hwo));
        }
    }
}

TEST_F(WaveFrontTest, OpenRefusesBadArguments)
{
    WAVEFORMATEX wfx = Format(8000);
    HWAVEIN hwi = NULL;
    // Each of these calls has a single fault, so the code can be tied to it. The same call without
    // a handle pointer is allowed for a format query, as the end of this test shows.
    EXPECT_EQ(MMSYSERR_INVALPARAM, waveInOpen(NULL, WAVE_MAPPER, &wfx, 0, 0, CALLBACK_NULL));
    EXPECT_EQ(MMSYSERR_INVALPARAM, waveInOpen(&hwi, WAVE_MAPPER, NULL, 0, 0, CALLBACK_NULL));
    EXPECT_EQ(MMSYSERR_BADDEVICEID, waveInOpen(&hwi, 3, &wfx, 0, 0, CALLBACK_NULL));
    EXPECT_EQ(MMSYSERR_INVALFLAG, waveInOpen(&hwi, WAVE_MAPPER, &wfx, 0, 0, 0x00030000));
    // The number is not the handle of a window, and CALLBACK_WINDOW needs one that exists.
    EXPECT_EQ(MMSYSERR_INVALPARAM, waveInOpen(&hwi, WAVE_MAPPER, &wfx, 12345, 0, CALLBACK_WINDOW));
    // Refused opens leave the caller's handle variable as it was.
    EXPECT_EQ(nullptr, hwi);
    // The card has one microphone; a format query asks the card.
    HWAVEIN hFirst = OpenIn();
    // Device 0 is the microphone that OpenIn took through the mapper, so asking for it by number
    // does not get round the first opening.
    EXPECT_EQ(MMSYSERR_ALLOCATED, waveInOpen(&hwi, 0, &wfx, 0, 0, CALLBACK_NULL));
    EXPECT_EQ(MMSYSERR_ALLOCATED, waveInOpen(NULL, 0, &wfx, 0, 0, WAVE_FORMAT_QUERY));
    EXPECT_EQ(MMSYSERR_NOERROR, waveInClose(hFirst));
}

TEST_F(WaveFrontTest, BadHandlesAndHeadersGetTheOriginalCodes)
{
    std::vector<char> data(320);
    WAVEHDR wh = MakeHeader(data);
    HWAVEIN hwi = OpenIn();
    // Not NULL, so the refusal has to come from looking the handle up.
    HWAVEIN hBogus = reinterpret_cast<HWAVEIN>(static_cast<uintptr_t>(0x7777777));
    EXPECT_EQ(MMSYSERR_INVALHANDLE, waveInPrepareHeader(hBogus, &wh, sizeof wh));
    EXPECT_EQ(MMSYSERR_INVALHANDLE, waveInStart(hBogus));
    EXPECT_EQ(MMSYSERR_INVALHANDLE, waveInClose(NULL));
    // An input handle is not an output handle.
    EXPECT_EQ(MMSYSERR_INVALHANDLE, waveOutReset(reinterpret_cast<HWAVEOUT>(hwi)));
    EXPECT_EQ(MMSYSERR_INVALPARAM, waveInPrepareHeader(hwi, NULL, sizeof wh));
    EXPECT_EQ(MMSYSERR_INVALPARAM, waveInPrepareHeader(hwi, &wh, 32));
    // The size is checked before the flags: this header is also unprepared, yet the answer is
    // INVALPARAM. With the right size the next call gets as far as UNPREPARED.
    EXPECT_EQ(MMSYSERR_INVALPARAM, waveInAddBuffer(hwi, &wh, sizeof wh - 1));
    EXPECT_EQ(WAVERR_UNPREPARED, waveInAddBuffer(hwi, &wh, sizeof wh));

    EXPECT_EQ(MMSYSERR_NOERROR, waveInPrepareHeader(hwi, &wh, sizeof wh));
    EXPECT_EQ(DWORD(WHDR_PREPARED), wh.dwFlags);
    EXPECT_EQ(MMSYSERR_NOERROR, waveInAddBuffer(hwi, &wh, sizeof wh));
    // The device was never started, so the block stays in the queue and the three refusals that
    // follow do not depend on timing.
    EXPECT_EQ(DWORD(WHDR_PREPARED | WHDR_INQUEUE), wh.dwFlags);
    EXPECT_EQ(WAVERR_STILLPLAYING, waveInAddBuffer(hwi, &wh, sizeof wh));
    EXPECT_EQ(WAVERR_STILLPLAYING, waveInUnprepareHeader(hwi, &wh, sizeof wh));
    EXPECT_EQ(WAVERR_STILLPLAYING, waveInClose(hwi));

    // A reset hands queued blocks back unfilled: INQUEUE goes and DONE comes. Only after this can
    // the header be unprepared and the device closed.
    EXPECT_EQ(MMSYSERR_NOERROR, waveInReset(hwi));
    EXPECT_EQ(DWORD(WHDR_PREPARED | WHDR_DONE), wh.dwFlags);
    EXPECT_EQ(MMSYSERR_NOERROR, waveInUnprepareHeader(hwi, &wh, sizeof wh));
    // Unpreparing takes away PREPARED alone; DONE stays from the reset.
    EXPECT_EQ(DWORD(WHDR_DONE), wh.dwFlags);
    EXPECT_EQ(MMSYSERR_NOERROR, waveInClose(hwi));
    // Handles are not reused: the old one stays dead.
    EXPECT_EQ(MMSYSERR_INVALHANDLE, waveInReset(hwi));
    HWAVEIN hAgain = OpenIn();
    EXPECT_NE(hwi, hAgain);
    EXPECT_EQ(MMSYSERR_NOERROR, waveInClose(hAgain));
}

TEST_F(WaveFrontTest, EveryCallIsAFaultPointGivingTheArmedResult)
{
    // Armed without a result, a count call answers 0 devices. The fault is spent after one call,
    // so the second input count is 1 again.
    zoq::fault::Arm("waveInGetNumDevs", 1);
    zoq::fault::Arm("waveOutGetNumDevs", 1);
    EXPECT_EQ(0u, waveInGetNumDevs());
    EXPECT_EQ(0u, waveOutGetNumDevs());
    EXPECT_EQ(1u, waveInGetNumDevs());

    std::vector<char> data(320);
    WAVEHDR wh = MakeHeader(data);
    // Both devices are opened before the faults are armed; otherwise OpenIn and OpenOut would use
    // up the faults meant for the calls below.
    HWAVEIN hwi = OpenIn();
    HWAVEOUT hwo = OpenOut();
    WAVEFORMATEX wfx = Format(8000);
    const char* calls[] = {"waveInOpen",
                           "waveInPrepareHeader",
                           "waveInUnprepareHeader",
                           "waveInAddBuffer",
                           "waveInStart",
                           "waveInStop",
                           "waveInReset",
                           "waveInClose",
                           "waveOutOpen",
                           "waveOutPrepareHeader",
                           "waveOutUnprepareHeader",
                           "waveOutWrite",
                           "waveOutReset",
                           "waveOutClose"};
    MMRESULT nResult = 4;
    for (const char* pszCall : calls)
        zoq::fault::Arm(pszCall, 1, nResult);
    HWAVEIN hNew = NULL;
    HWAVEOUT hNewOut = NULL;
    EXPECT_EQ(nResult, waveInOpen(&hNew, WAVE_MAPPER, &wfx, 0, 0, CALLBACK_NULL));
    EXPECT_EQ(nResult, waveInPrepareHeader(hwi, &wh, sizeof wh));
    EXPECT_EQ(nResult, waveInUnprepareHeader(hwi, &wh, sizeof wh));
    // The header is not prepared, so this call would otherwise give UNPREPARED. The armed result
    // shows that the fault point comes before the header's checks.
    EXPECT_EQ(nResult, waveInAddBuffer(hwi, &wh, sizeof wh));
    EXPECT_EQ(nResult, waveInStart(hwi));
    EXPECT_EQ(nResult, waveInStop(hwi));
    EXPECT_EQ(nResult, waveInReset(hwi));
    // A close that fails by a fault leaves the device open, which is why the two closes at the end
    // succeed.
    EXPECT_EQ(nResult, waveInClose(hwi));
    EXPECT_EQ(nResult, waveOutOpen(&hNewOut, WAVE_MAPPER, &wfx, 0, 0, CALLBACK_NULL));
    EXPECT_EQ(nResult, waveOutPrepareHeader(hwo, &wh, sizeof wh));
    EXPECT_EQ(nResult, waveOutUnprepareHeader(hwo, &wh, sizeof wh));
    EXPECT_EQ(nResult, waveOutWrite(hwo, &wh, sizeof wh));
    EXPECT_EQ(nResult, waveOutReset(hwo));
    EXPECT_EQ(nResult, waveOutClose(hwo));
    // The same header went to both directions; zero flags show that no failed call had touched it.
    EXPECT_EQ(0u, wh.dwFlags);
    // Each failed once: the devices are still there.
    EXPECT_EQ(MMSYSERR_NOERROR, waveInClose(hwi));
    EXPECT_EQ(MMSYSERR_NOERROR, waveOutClose(hwo));
}

TEST_F(WaveFrontTest, MessagesComeOpenFirstAndCloseLast)
{
    vcard::SetInputSamples(devtest::Ramp(400));
    std::vector<char> a(320), b(320);
    WAVEHDR wa = MakeHeader(a), wb = MakeHeader(b);
    HWAVEIN hwi = OpenIn();
    ASSERT_EQ(MMSYSERR_NOERROR, waveInPrepareHeader(hwi, &wa, sizeof wa));
    ASSERT_EQ(MMSYSERR_NOERROR, waveInPrepareHeader(hwi, &wb, sizeof wb));
    ASSERT_EQ(MMSYSERR_NOERROR, waveInAddBuffer(hwi, &wa, sizeof wa));
    ASSERT_EQ(MMSYSERR_NOERROR, waveInAddBuffer(hwi, &wb, sizeof wb));
    // A queued block cannot complete until the device is started, even when the test asks for it.
    EXPECT_FALSE(vcard::CompleteNext(true)) << "not started";
    ASSERT_EQ(MMSYSERR_NOERROR, waveInStart(hwi));
    EXPECT_EQ(2, vcard::QueuedBuffers(true));
    EXPECT_TRUE(vcard::CompleteNext(true));
    // The header is filled in by CompleteNext itself, so it can be read before the window has been
    // given its message.
    EXPECT_EQ(DWORD(320), wa.dwBytesRecorded);
    EXPECT_EQ(DWORD(WHDR_PREPARED | WHDR_DONE), wa.dwFlags);
    // The second block comes back empty but still with its own MM_WIM_DATA, which makes two data
    // messages in the list below.
    ASSERT_EQ(MMSYSERR_NOERROR, waveInReset(hwi));
    EXPECT_EQ(0u, wb.dwBytesRecorded);
    ASSERT_EQ(MMSYSERR_NOERROR, waveInClose(hwi));
    ASSERT_TRUE(wnd.WaitCount(4));
    // Lets a fifth message arrive, if there is one, so that the comparison would show it.
    zoqtest::PumpMessages();
    EXPECT_EQ((std::vector<UINT>{MM_WIM_OPEN, MM_WIM_DATA, MM_WIM_DATA, MM_WIM_CLOSE}), wnd.messages);
    EXPECT_EQ((std::vector<WAVEHDR*>{&wa, &wb}), wnd.headers);
    // The microphone played the samples from the start: 1, 2, 3, ...
    auto* pSamples = reinterpret_cast<int16_t*>(a.data());
    EXPECT_EQ(1, pSamples[0]);
    // 320 bytes are 160 samples of 16 bits, so the last index is 159 and holds the ramp's value
    // 160.
    EXPECT_EQ(160, pSamples[159]);
}

}  // namespace
