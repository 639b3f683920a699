// CWaveAudioIO on the virtual card: blocks, open and close, start and stop,
// the notices and their order, and every failure text.
#include <cstring>
#include <set>

#include "DeviceTestSupport.h"
#include "support/TestSupport.h"
#include "win/FaultInjection.h"
#include "win/drivers/VirtualWaveCard.h"
#include "win/WaveStats.h"

namespace {

using devtest::DeviceTest;
using devtest::Notice;
using devtest::OwnerWindow;
using devtest::TestWaveAudioIO;
namespace vcard = zoq::vcard;
namespace fault = zoq::fault;

// Fixture for a layer io owned by pOwner, both brought in by OwnedDevice. The card runs stepped,
// so a block finishes when a test calls CompleteNext and the driver's messages wait until
// something pumps. That lets a test stand between a driver event and its notice. Tests that need
// the card to run by itself set another pace.
class WaveAudioIOTest : public DeviceTest, protected devtest::OwnedDevice {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        vcard::SetPace(vcard::Pace::Stepped);
        CreateDevice();
    }

    // The device goes first, and the pump then drains what its closing left in the queue, so no
    // message of this test is still waiting when the base class tears down.
    void TearDown() override
    {
        DestroyDevice();
        zoqtest::PumpMessages();
        DeviceTest::TearDown();
    }

    // Open and Start, and wait for the opened notice.
    void Run(int nDirection, UINT nBytes = 320)
    {
        ASSERT_TRUE(io.Open(8000, nBytes, nDirection));
        // The count is taken before Start and the wait is for one more, so Run also works in a
        // test whose list already holds an opened notice from an earlier run.
        int nOpened = pOwner->Count(WAVE_NOTIFY_OPENED);
        ASSERT_TRUE(io.Start()) << Error();
        ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_OPENED, nOpened + 1));
    }

    // Needs a run whose opened notice has come, since a stop before that closes nothing and the
    // wait would fail. The last pump brings in whatever is queued behind the closed notice, so a
    // stray notice shows up in a later comparison of Codes().
    void StopAndWait()
    {
        int nClosed = pOwner->Count(WAVE_NOTIFY_CLOSED);
        ASSERT_TRUE(io.Stop()) << Error();
        ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_CLOSED, nClosed + 1));
        zoqtest::PumpMessages();
    }

    // Reduces the notices to their codes, oldest first, so that one comparison checks the order
    // and the number of notices together.
    std::vector<WPARAM> Codes() const
    {
        std::vector<WPARAM> codes;
        for (const Notice& notice : pOwner->notices)
            codes.push_back(notice.nCode);
        return codes;
    }
};

TEST_F(WaveAudioIOTest, ANewLayerHasNoBlocksAndNoErrorThenNoErrorDot)
{
    TestWaveAudioIO fresh;
    CString str;
    // Reading the text also resets it. The first read of a new layer gives "No error"; once read,
    // the layer answers "No Error." until the next failure stores its own text. The comparison is
    // case sensitive, so the two stay distinct.
    fresh.GetErrorString(str);
    EXPECT_STREQ("No error", str);
    fresh.GetErrorString(str);
    EXPECT_STREQ("No Error.", str);
    // The number of blocks is fixed and known before Open, but asking for a block before Open
    // gives null and leaves an error text.
    EXPECT_EQ(4, fresh.GetNumBuffers());
    EXPECT_EQ(nullptr, fresh.GetDataBuffer(0));
    fresh.GetErrorString(str);
    EXPECT_STREQ("CWaveAudioIO::GetDataBuffer(): Not open.", str);
    EXPECT_TRUE(fresh.Close());
    EXPECT_FALSE(fresh.Open(16000, 320, WAVE_DIR_IN));
    fresh.GetErrorString(str);
    EXPECT_STREQ("CWaveAudioIO::Open(): Invalid sample rate.", str);
    fresh.GetErrorString(str);
    EXPECT_STREQ("No Error.", str);
}

TEST_F(WaveAudioIOTest, CreateNeedsAnOwnerAndMakesAHiddenChild)
{
    TestWaveAudioIO other;
    EXPECT_FALSE(other.Create(NULL, 1029));
    CString str;
    other.GetErrorString(str);
    EXPECT_STREQ("CWaveAudioIO::Create(): pNotifyWnd == NULL", str);
    EXPECT_EQ(pOwner->m_hWnd, GetParent(io.m_hWnd));
    EXPECT_EQ(1002, GetDlgCtrlID(io.m_hWnd));
    CString name;
    io.GetWindowText(name);
    EXPECT_STREQ("CWaveAudioIOWnd", name);
    EXPECT_EQ(DWORD(WS_CHILD), io.GetStyle() & (WS_CHILD | WS_VISIBLE | WS_POPUP));
    // A refused owner leaves the notices where they went; a window that
    // cannot be made leaves them with the new owner.
    EXPECT_FALSE(io.Create(NULL, 1030));
    // NotifyOwner serves as a probe for where notices go. The count is checked with no pump in
    // between, so with TRUE the notice has to arrive within the call.
    io.NotifyOwner(WAVE_NOTIFY_CLOSED, 0, TRUE);
    EXPECT_EQ(1, pOwner->Count(WAVE_NOTIFY_CLOSED));
    OwnerWindow second(io);
    // Armed after the second owner is built, so the window creation that fails is the one inside
    // io.Create and not the owner's own.
    fault::Arm("CreateWindow", 1);
    EXPECT_FALSE(io.Create(&second, devtest::kNotifyMsg));
    EXPECT_EQ("CWaveAudioIO::Create(): CWnd::Create() failed.", Error());
    io.NotifyOwner(WAVE_NOTIFY_CLOSED, 0, TRUE);
    EXPECT_EQ(1, second.Count(WAVE_NOTIFY_CLOSED));
    fault::Reset();
}

TEST_F(WaveAudioIOTest, ASecondCreateMovesTheWindowToTheNewOwnerUnlessADeviceIsOpen)
{
    OwnerWindow second(io);
    ASSERT_TRUE(io.Create(&second, 1030));
    EXPECT_EQ(second.m_hWnd, GetParent(io.m_hWnd));
    ASSERT_TRUE(io.Open(8000, 320, WAVE_DIR_IN));
    ASSERT_TRUE(io.Start());
    // A move is refused while the device runs, with the same text as a failed window creation, and
    // the window stays under the owner it had.
    EXPECT_FALSE(io.Create(pOwner, devtest::kNotifyMsg));
    EXPECT_EQ("CWaveAudioIO::Create(): CWnd::Create() failed.", Error());
    EXPECT_EQ(second.m_hWnd, GetParent(io.m_hWnd));
    // Close alone is enough to allow the move; no message has to be pumped first.
    io.Close();
    ASSERT_TRUE(io.Create(pOwner, devtest::kNotifyMsg));
    EXPECT_EQ(pOwner->m_hWnd, GetParent(io.m_hWnd));
    // Once the owner's window goes, the device window goes with it.
    second.DestroyWindow();
    EXPECT_TRUE(IsWindow(io.m_hWnd));
    pOwner->DestroyWindow();
    // Windows destroys child windows with their parent, and MFC clears m_hWnd when the window is
    // gone, so a null handle here means the device window went too.
    EXPECT_EQ(nullptr, io.m_hWnd);
}

TEST_F(WaveAudioIOTest, ASecondCreateWhileTheCardClosesStillTellsTheFirstOwner)
{
    // The first pass ends the run with Stop, which leaves the blocks allocated, and the second
    // with Close, which frees them. The pending closed message must reach the first owner either
    // way.
    for (bool bByClose : {false, true}) {
        pOwner->notices.clear();
        Run(WAVE_DIR_IN);
        ASSERT_TRUE(bByClose ? io.Close() : io.Stop());
        // The closed message is still queued when the window moves.
        OwnerWindow second(io);
        ASSERT_TRUE(io.Create(&second, devtest::kNotifyMsg));
        zoqtest::PumpMessages();
        EXPECT_EQ((std::vector<WPARAM>{WAVE_NOTIFY_OPENED, WAVE_NOTIFY_CLOSED}), Codes()) << bByClose;
        EXPECT_TRUE(second.notices.empty());
        // After the Stop pass the layer still holds its blocks, and the next Run would be refused
        // as already open. After the Close pass this second Close does nothing.
        io.Close();
        ASSERT_TRUE(io.Create(pOwner, devtest::kNotifyMsg));
    }
}

TEST_F(WaveAudioIOTest, OpenGivesFourZeroedBlocksAtFixedAddresses)
{
    EXPECT_FALSE(io.Open(16000, 320, WAVE_DIR_IN));
    EXPECT_EQ("CWaveAudioIO::Open(): Invalid sample rate.", Error());
    EXPECT_EQ(nullptr, io.GetDataBuffer(0));
    ASSERT_TRUE(io.Open(8000, 320, WAVE_DIR_IN));
    // A set keeps equal pointers once, so a size of 4 at the end proves that no two blocks share
    // an address.
    std::set<BYTE*> blocks;
    for (int i = 0; i < io.GetNumBuffers(); ++i) {
        BYTE* p = io.GetDataBuffer(i);
        ASSERT_NE(nullptr, p);
        blocks.insert(p);
        EXPECT_EQ(std::vector<BYTE>(320, 0), std::vector<BYTE>(p, p + 320));
    }
    EXPECT_EQ(4u, blocks.size());
    EXPECT_EQ(nullptr, io.GetDataBuffer(4));
    EXPECT_EQ(nullptr, io.GetDataBuffer(-1));
    BYTE* pFirst = io.GetDataBuffer(0);
    // A second Open is refused even with another rate, size and direction, and it leaves the first
    // block where it was. The layer has to be closed before it can take new settings, as the last
    // line of the test does.
    EXPECT_FALSE(io.Open(11025, 2204, WAVE_DIR_OUT));
    EXPECT_EQ("CWaveAudioIO::Open(): Already open.", Error());
    EXPECT_EQ(pFirst, io.GetDataBuffer(0));
    EXPECT_TRUE(io.Close());
    EXPECT_EQ(nullptr, io.GetDataBuffer(0));
    EXPECT_EQ("CWaveAudioIO::GetDataBuffer(): Not open.", Error());
    EXPECT_TRUE(io.Open(11025, 2204, WAVE_DIR_OUT));
}

TEST_F(WaveAudioIOTest, AFailedOpenReleasesItsBlocksSoTheNextOneSucceeds)
{
    for (const char* pszCall : {"GlobalAlloc", "GlobalLock"}) {
        // The failure is placed at the first, fifth and eighth call, so Open is cut short with
        // nothing, some and most of its memory in hand. That the eighth also fails it shows that
        // Open makes at least eight calls of each kind.
        for (unsigned nth : {1u, 5u, 8u}) {
            fault::Arm(pszCall, nth);
            EXPECT_FALSE(io.Open(8000, 320, WAVE_DIR_IN)) << pszCall << " " << nth;
            EXPECT_EQ("CWaveAudioIO::Open(): Memory allocation error.", Error());
            EXPECT_EQ(nullptr, io.GetDataBuffer(0));
            fault::Reset();
            // A failed Open must leave the layer closed. If it kept any block as its own, this
            // call would be refused as already open.
            ASSERT_TRUE(io.Open(8000, 320, WAVE_DIR_IN)) << Error();
            io.Close();
        }
    }
}

TEST_F(WaveAudioIOTest, StartZeroesInputBlocksZeroAndOneOnly)
{
    ASSERT_TRUE(io.Open(8000, 320, WAVE_DIR_IN));
    for (int i = 0; i < 4; ++i)
        std::memset(io.GetDataBuffer(i), 0x55, 320);
    // Recording uses blocks 0 and 1, and Start clears just those. The 0x55 fill tells a cleared
    // block from an untouched one, so blocks 2 and 3 must still hold it afterwards.
    ASSERT_TRUE(io.Start());
    EXPECT_EQ(std::vector<BYTE>(320, 0), std::vector<BYTE>(io.GetDataBuffer(1), io.GetDataBuffer(1) + 320));
    EXPECT_EQ(std::vector<BYTE>(320, 0x55), std::vector<BYTE>(io.GetDataBuffer(2), io.GetDataBuffer(2) + 320));
    EXPECT_EQ(0x55, io.GetDataBuffer(3)[319]);
}

TEST_F(WaveAudioIOTest, StartLeavesOutputBlocksAsFilled)
{
    ASSERT_TRUE(io.Open(8000, 320, WAVE_DIR_OUT));
    // Each block gets its own value, 0x10 to 0x13, so the check after Start catches a cleared
    // block and also one that was swapped with another. Playback depends on this: the owner fills
    // the blocks before Start.
    for (int i = 0; i < 4; ++i)
        std::memset(io.GetDataBuffer(i), 0x10 + i, 320);
    ASSERT_TRUE(io.Start());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0x10 + i, io.GetDataBuffer(i)[100]);
}

TEST_F(WaveAudioIOTest, StartSetsFourFieldsOfTheHeadersItPreparesAndNoOther)
{
    for (int nDirection : {WAVE_DIR_IN, WAVE_DIR_OUT}) {
        SCOPED_TRACE(nDirection);
        ASSERT_TRUE(io.Open(8000, 320, nDirection));
        for (int i = 0; i < 4; ++i) {
            // Every field gets a value that Start would not choose, such as a header linked to
            // itself, so a field that Start writes differs from one it leaves alone.
            WAVEHDR* pwh = io.Header(i);
            pwh->lpData = nullptr;
            pwh->dwBufferLength = 1;
            pwh->dwBytesRecorded = 11;
            pwh->dwUser = 22;
            pwh->dwFlags = WHDR_DONE | WHDR_BEGINLOOP;
            pwh->dwLoops = 33;
            pwh->lpNext = pwh;
            pwh->reserved = 44;
        }
        ASSERT_TRUE(io.Start()) << Error();
        // Recording prepares two headers and playback all four. The rest must keep the planted
        // values, down to their null lpData and length of 1.
        int nPrepared = nDirection == WAVE_DIR_IN ? 2 : 4;
        for (int i = 0; i < 4; ++i) {
            const WAVEHDR* pwh = io.Header(i);
            bool bPrepared = i < nPrepared;
            EXPECT_EQ(bPrepared ? reinterpret_cast<LPSTR>(io.GetDataBuffer(i)) : nullptr, pwh->lpData) << i;
            EXPECT_EQ(bPrepared ? 320u : 1u, pwh->dwBufferLength) << i;
            // The flags of a prepared header are compared whole. The old done and loop bits must
            // be gone, and the in-queue bit must not be set yet, because Start only prepares the
            // blocks; they are queued once the opened message is handled.
            EXPECT_EQ(bPrepared ? DWORD(WHDR_PREPARED) : DWORD(WHDR_DONE | WHDR_BEGINLOOP), pwh->dwFlags) << i;
            EXPECT_EQ(bPrepared ? 0u : 33u, pwh->dwLoops) << i;
            EXPECT_EQ(11u, pwh->dwBytesRecorded) << i;
            EXPECT_EQ(DWORD_PTR(22), pwh->dwUser) << i;
            EXPECT_EQ(pwh, pwh->lpNext) << i;
            EXPECT_EQ(DWORD_PTR(44), pwh->reserved) << i;
        }
        io.Close();
        // The messages of this run are drained before the other direction starts, so they cannot
        // reach its headers.
        zoqtest::PumpMessages();
    }
}

TEST_F(WaveAudioIOTest, RecordingNoticesComeInOrderWithTheTwoBlocks)
{
    vcard::SetInputSamples(devtest::Ramp(1000));
    Run(WAVE_DIR_IN);
    ASSERT_EQ(1u, pOwner->notices.size());
    EXPECT_FALSE(pOwner->notices[0].bInsideDevice) << "opened is posted";
    // The owner queues each block again from inside its notice. Two blocks are therefore enough
    // for six completions, and they take turns.
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(vcard::CompleteNext(true));
        ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_INPUT_DONE, i + 1));
    }
    BYTE* pBlocks[2] = {io.GetDataBuffer(0), io.GetDataBuffer(1)};
    for (size_t i = 1; i < pOwner->notices.size(); ++i) {
        const Notice& notice = pOwner->notices[i];
        EXPECT_TRUE(notice.bInsideDevice) << "buffer notices are sent";
        // Notice 0 is the opened one, so buffer notices begin at 1: notice 1 carries block 0,
        // notice 2 block 1, and notice 6 block 1 again.
        EXPECT_EQ(reinterpret_cast<LPARAM>(pBlocks[(i - 1) % 2]), notice.lParam);
    }
    // The blocks carry the microphone's samples: the sixth (of 160) starts at 801.
    EXPECT_EQ(801, reinterpret_cast<int16_t*>(pBlocks[1])[0]);
    EXPECT_EQ(2, vcard::QueuedBuffers(true));
    // Both blocks are still queued here, and stopping takes them back without a notice for either.
    // The expected list therefore has six input notices and no more.
    StopAndWait();
    EXPECT_EQ(0, vcard::QueuedBuffers(true));
    std::vector<WPARAM> expected{WAVE_NOTIFY_OPENED};
    expected.insert(expected.end(), 6, WAVE_NOTIFY_INPUT_DONE);
    expected.push_back(WAVE_NOTIFY_CLOSED);
    EXPECT_EQ(expected, Codes());
    EXPECT_EQ(0, pOwner->notices.back().lParam);
    EXPECT_FALSE(pOwner->notices.back().bInsideDevice);
}

TEST_F(WaveAudioIOTest, PlaybackPlaysTheFourBlocksInOrderThenAsRequeued)
{
    vcard::KeepOutput(true);
    // Four bytes make two 16-bit samples a block, small enough to write out the whole played
    // sequence. Block 2, for instance, starts as 20, 21.
    ASSERT_TRUE(io.Open(8000, 4, WAVE_DIR_OUT));
    for (int i = 0; i < 4; ++i) {
        auto* p = reinterpret_cast<int16_t*>(io.GetDataBuffer(i));
        p[0] = static_cast<int16_t>(10 * i);
        p[1] = static_cast<int16_t>(10 * i + 1);
    }
    ASSERT_TRUE(io.Start());
    ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_OPENED));
    // This runs before the owner queues the block again, so the change is heard when the block is
    // next played. Block 0 first plays 0, 1 and the second time 100, 1.
    pOwner->onBuffer = [&](const Notice& notice) {
        auto* p = reinterpret_cast<int16_t*>(notice.lParam);
        p[0] = static_cast<int16_t>(p[0] + 100);
    };
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(vcard::CompleteNext(false));
        ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_OUTPUT_DONE, i + 1));
    }
    // The index is shifted by one to skip the opened notice. With four blocks in turn, the fifth
    // and sixth completions carry blocks 0 and 1 again.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(reinterpret_cast<LPARAM>(io.GetDataBuffer(i % 4)), pOwner->notices[i + 1].lParam);
    EXPECT_EQ((std::vector<int16_t>{0, 1, 10, 11, 20, 21, 30, 31, 100, 1, 110, 11}), vcard::OutputSamples());
    StopAndWait();
    EXPECT_EQ(1, pOwner->Count(WAVE_NOTIFY_CLOSED));
    EXPECT_EQ(6, pOwner->Count(WAVE_NOTIFY_OUTPUT_DONE));
}

TEST_F(WaveAudioIOTest, NoBufferNoticeAfterASuccessfulStopAndOneClosed)
{
    for (int nDirection : {WAVE_DIR_IN, WAVE_DIR_OUT}) {
        pOwner->notices.clear();
        Run(nDirection);
        bool bInput = nDirection == WAVE_DIR_IN;
        // Blocks done but whose messages are still queued when Stop runs.
        ASSERT_TRUE(vcard::CompleteNext(bInput));
        ASSERT_TRUE(vcard::CompleteNext(bInput));
        // Two buffer messages are in the queue and not yet handled. A successful Stop must keep
        // them from the owner, which may already have given up its data by then.
        ASSERT_TRUE(io.Stop());
        EXPECT_TRUE(io.Stop()) << "a second stop does nothing";
        zoqtest::PumpMessages();
        ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_CLOSED));
        zoqtest::PumpMessages();
        EXPECT_EQ((std::vector<WPARAM>{WAVE_NOTIFY_OPENED, WAVE_NOTIFY_CLOSED}), Codes()) << nDirection;
        io.Close();
    }
}

TEST_F(WaveAudioIOTest, StopInsideABufferNoticeEndsTheFlow)
{
    Run(WAVE_DIR_OUT);
    // The owner must not queue the block again after its handler has stopped the device, so
    // requeueing is turned off.
    pOwner->bRequeue = false;
    // Stop is called from within the notice, while the layer is still handling the buffer message.
    // The other three blocks come back without notices, and the closed notice still follows.
    pOwner->onBuffer = [&](const Notice&) { io.Stop(); };
    ASSERT_TRUE(vcard::CompleteNext(false));
    ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_CLOSED));
    zoqtest::PumpMessages();
    EXPECT_EQ((std::vector<WPARAM>{WAVE_NOTIFY_OPENED, WAVE_NOTIFY_OUTPUT_DONE, WAVE_NOTIFY_CLOSED}), Codes());
}

TEST_F(WaveAudioIOTest, StopBeforeTheOpenedMessageChangesNothing)
{
    ASSERT_TRUE(io.Open(8000, 320, WAVE_DIR_IN));
    EXPECT_TRUE(io.Stop()) << "never started";
    ASSERT_TRUE(io.Start());
    // Stop returns TRUE here but has nothing to close, since the device counts as open only once
    // the opened message has been handled. A caller that wants to end a run has to wait for the
    // opened notice before stopping.
    EXPECT_TRUE(io.Stop());
    ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_OPENED));
    EXPECT_TRUE(io.WaveInOpenFlag()) << "the device goes on to run";
    StopAndWait();
}

TEST_F(WaveAudioIOTest, BufferMessagesWhileClosedAreDropped)
{
    ASSERT_TRUE(io.Open(8000, 320, WAVE_DIR_IN));
    // The layer holds blocks but was never started. A buffer message that arrives in this state
    // must neither move the current header on nor reach the owner.
    WAVEHDR* pBefore = io.CurrentHeader();
    for (UINT nMsg : {UINT(MM_WIM_DATA), UINT(MM_WOM_DONE)})
        EXPECT_EQ(0, io.Deliver(nMsg, 0, reinterpret_cast<LPARAM>(io.Header(0))));
    EXPECT_EQ(pBefore, io.CurrentHeader());
    EXPECT_TRUE(pOwner->notices.empty());
}

TEST_F(WaveAudioIOTest, DirectionThreeReachesNoDriver)
{
    // Open takes a direction that is neither in nor out. Start, QueueBuffer and Stop then report
    // success without acting, and the call counts at the end show that the driver was not even
    // asked for its devices.
    ASSERT_TRUE(io.Open(8000, 320, 3));
    fault::Arm("waveInGetNumDevs", 1);
    fault::Arm("waveOutGetNumDevs", 1);
    EXPECT_TRUE(io.Start());
    EXPECT_TRUE(io.QueueBuffer());
    EXPECT_TRUE(io.Stop());
    EXPECT_EQ(0u, fault::Calls("waveInGetNumDevs") + fault::Calls("waveOutGetNumDevs"));
    zoqtest::PumpMessages();
    EXPECT_TRUE(pOwner->notices.empty());
}

TEST_F(WaveAudioIOTest, NoDeviceGivesTheTwoTexts)
{
    vcard::SetNoDevices(true);
    ASSERT_TRUE(io.Open(8000, 320, WAVE_DIR_IN));
    EXPECT_FALSE(io.Start());
    EXPECT_EQ("CWaveAudioIO: OpenWaveIn(): No input devices found.", Error());
    // A missing device is noticed by Start and not by Open. The failed Start leaves the blocks
    // allocated, so the layer must be closed before it is opened the other way.
    io.Close();
    ASSERT_TRUE(io.Open(8000, 320, WAVE_DIR_OUT));
    EXPECT_FALSE(io.Start());
    EXPECT_EQ("CWaveAudioIO: OpenWaveOut(): Not ouput devices found.", Error());
}

// One failing driver call and the text it must leave. nth picks which call fails: 2 is the last
// header in a recording run, 4 the last one in a playback run, so part of the work is already done
// when the failure comes.
struct FailureCase {
    int nDirection;
    const char* pszCall;
    unsigned nth;
    bool bAtStop;  // false: Start fails
    const char* pszText;
};

TEST_F(WaveAudioIOTest, EveryFailedCallGivesItsTextWithTheResult)
{
    const FailureCase cases[] = {
        {WAVE_DIR_IN, "waveInOpen", 1, false, "CWaveAudioIO: OpenWaveIn(): waveInOpen() failed with 4."},
        {WAVE_DIR_IN, "waveInPrepareHeader", 2, false,
         "CWaveAudioIO: OpenWaveIn(): waveInPrepareHeader() failed with 4."},
        {WAVE_DIR_OUT, "waveOutOpen", 1, false, "CWaveAudioIO: OpenWaveOut(): waveOutOpen() failed with 4."},
        {WAVE_DIR_OUT, "waveOutPrepareHeader", 3, false,
         "CWaveAudioIO: OpenWaveOut(): waveOutPrepareHeader() failed with 4."},
        {WAVE_DIR_IN, "waveInReset", 1, true, "CWaveAudioIO: CloseWaveIn(): waveInReset() failed with 4."},
        {WAVE_DIR_IN, "waveInUnprepareHeader", 2, true,
         "CWaveAudioIO: CloseWaveIn(): waveInUnprepareHeader() failed with 4."},
        {WAVE_DIR_IN, "waveInClose", 1, true, "CWaveAudioIO: CloseWaveIn(): waveInClose() failed with 4."},
        {WAVE_DIR_OUT, "waveOutReset", 1, true, "CWaveAudioIO: CloseWaveOut(): waveOutReset() failed with 4."},
        {WAVE_DIR_OUT, "waveOutUnprepareHeader", 4, true,
         "CWaveAudioIO: CloseWaveOut(): waveOutUnprepareHeader() failed with 4."},
        {WAVE_DIR_OUT, "waveOutClose", 1, true, "CWaveAudioIO: CloseWaveOut(): waveOutClose() failed with 4."},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.pszCall);
        pOwner->notices.clear();
        ASSERT_TRUE(io.Open(8000, 320, c.nDirection));
        if (!c.bAtStop) {
            // The armed result, 4, has to turn up in the text, which proves that the layer reports
            // the driver's own code.
            fault::Arm(c.pszCall, c.nth, 4);
            EXPECT_FALSE(io.Start());
            EXPECT_EQ(c.pszText, Error());
            // In the cases where a header fails, the device had already opened. Pumping shows that
            // its open and close messages do not reach the owner as notices.
            zoqtest::PumpMessages();
            EXPECT_TRUE(pOwner->notices.empty()) << "no opened notice, no flow";
            EXPECT_EQ(0, vcard::QueuedBuffers(c.nDirection == WAVE_DIR_IN));
        } else {
            ASSERT_TRUE(io.Start());
            ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_OPENED));
            // Armed only after the opened notice, because an earlier Stop would return TRUE
            // without calling the driver and the failure would not happen.
            fault::Arm(c.pszCall, c.nth, 4);
            EXPECT_FALSE(io.Stop());
            EXPECT_EQ(c.pszText, Error());
            // The run goes on; a later stop runs the whole sequence again.
            EXPECT_TRUE(c.nDirection == WAVE_DIR_IN ? io.WaveInOpenFlag() : io.WaveOutOpenFlag());
            fault::Reset();
            StopAndWait();
            // The list was cleared at the top of the loop, so a count of one means that the failed
            // Stop gave no closed notice and the second gave exactly one.
            EXPECT_EQ(1, pOwner->Count(WAVE_NOTIFY_CLOSED));
        }
        fault::Reset();
        io.Close();
        // The card is free again: a new run opens.
        Run(c.nDirection);
        StopAndWait();
        io.Close();
    }
}

TEST_F(WaveAudioIOTest, AnUndoneStartKeepsTheClosedNoticeOfTheRunBefore)
{
    Run(WAVE_DIR_IN);
    ASSERT_TRUE(io.Stop());
    // The closed message of the first run is still queued when the next Start opens the device,
    // fails on a header and backs out. Clearing its own messages must not take the older one with
    // it, so the owner sees one opened and one closed.
    fault::Arm("waveInPrepareHeader", 1, 4);
    EXPECT_FALSE(io.Start());
    zoqtest::PumpMessages();
    EXPECT_EQ((std::vector<WPARAM>{WAVE_NOTIFY_OPENED, WAVE_NOTIFY_CLOSED}), Codes());
    EXPECT_EQ(0, vcard::QueuedBuffers(true));
    io.Close();
    Run(WAVE_DIR_IN);
    StopAndWait();
}

TEST_F(WaveAudioIOTest, AnUndoneStartWithoutAWindowLeavesOtherWindowsMessagesAlone)
{
    Run(WAVE_DIR_OUT);
    ASSERT_TRUE(io.Stop());
    // Its closed message is still queued while a layer without a window
    // fails to start.
    TestWaveAudioIO windowless;
    ASSERT_TRUE(windowless.Open(8000, 320, WAVE_DIR_OUT));
    fault::Arm("waveOutPrepareHeader", 1, 4);
    // In Win32 a message filter with a NULL window matches all windows of the thread. A layer
    // without a window that cleared its messages that way would also take the closed message
    // waiting for io.
    EXPECT_FALSE(windowless.Start());
    ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_CLOSED));
    EXPECT_EQ(0, vcard::QueuedBuffers(false));
}

TEST_F(WaveAudioIOTest, QueueBufferFailuresGiveTheirTexts)
{
    Run(WAVE_DIR_IN);
    // Run has already queued both input blocks, so the first call counted from here is the owner's
    // requeue inside the notice. The other block is still queued, which keeps the run alive until
    // StopAndWait.
    fault::Arm("waveInAddBuffer", 1, 7);
    ASSERT_TRUE(vcard::CompleteNext(true));
    ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_INPUT_DONE));
    EXPECT_EQ("CWaveAudioIO: QueueBuffer(): waveInAddBuffer() failed with 7.", Error());
    StopAndWait();
    io.Close();
    Run(WAVE_DIR_OUT);
    fault::Arm("waveOutWrite", 1, 5);
    ASSERT_TRUE(vcard::CompleteNext(false));
    ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_OUTPUT_DONE));
    EXPECT_EQ("CWaveAudioIO: QueueBuffer(): waveOutWrite() failed with 5.", Error());
}

TEST_F(WaveAudioIOTest, AFailedWaveInStartClosesTheDeviceAndTellsTheOwner)
{
    ASSERT_TRUE(io.Open(8000, 320, WAVE_DIR_IN));
    fault::Arm("waveInStart", 1, 4);
    // Start still succeeds, because waveInStart is called later, when the opened message is
    // handled. The owner learns of the failure from a closed notice right after the opened one,
    // and from the error text.
    ASSERT_TRUE(io.Start());
    ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_CLOSED));
    zoqtest::PumpMessages();
    EXPECT_EQ((std::vector<WPARAM>{WAVE_NOTIFY_OPENED, WAVE_NOTIFY_CLOSED}), Codes());
    EXPECT_EQ("CWaveAudioIO: StartWaveIn(): waveInStart() failed with 4.", Error());
    EXPECT_FALSE(io.WaveInOpenFlag());
    EXPECT_EQ(0, vcard::QueuedBuffers(true));
    EXPECT_FALSE(vcard::CompleteNext(true)) << "no device open";
    EXPECT_TRUE(io.Stop());
    EXPECT_TRUE(io.Close());
    Run(WAVE_DIR_IN);
}

TEST_F(WaveAudioIOTest, ClosingARunningLayerTakesTheBlocksBackFirst)
{
    for (int nDirection : {WAVE_DIR_IN, WAVE_DIR_OUT}) {
        bool bInput = nDirection == WAVE_DIR_IN;
        Run(nDirection);
        ASSERT_GT(vcard::QueuedBuffers(bInput), 0);
        EXPECT_TRUE(io.Close());
        // No message is pumped between Close and these checks, so Close must have reset and closed
        // the device before it returned and freed the blocks.
        EXPECT_EQ(0, vcard::QueuedBuffers(bInput));
        EXPECT_FALSE(vcard::CompleteNext(bInput)) << "the device is closed";
        EXPECT_EQ(nullptr, io.GetDataBuffer(0));
        zoqtest::PumpMessages();
        Run(nDirection);
        // Destroying the window of a running layer must release everything as Close does. The
        // second pass depends on it: Run calls Open, which refuses a layer that still holds
        // blocks.
        io.DestroyWindow();
        EXPECT_EQ(0, vcard::QueuedBuffers(bInput));
        ASSERT_TRUE(io.Create(pOwner, devtest::kNotifyMsg));
    }
    // Destruction of a running layer, and of one whose owner window went.
    for (bool bOwnerFirst : {false, true}) {
        auto* pOther = new TestWaveAudioIO;
        auto* pOtherOwner = new OwnerWindow(*pOther);
        ASSERT_TRUE(pOther->Create(pOtherOwner, devtest::kNotifyMsg));
        ASSERT_TRUE(pOther->Open(8000, 320, WAVE_DIR_IN));
        ASSERT_TRUE(pOther->Start());
        ASSERT_TRUE(pOtherOwner->WaitFor(WAVE_NOTIFY_OPENED));
        if (bOwnerFirst)
            delete pOtherOwner;
        delete pOther;
        if (!bOwnerFirst)
            delete pOtherOwner;
        EXPECT_EQ(0, vcard::QueuedBuffers(true));
        EXPECT_FALSE(vcard::CompleteNext(true));
    }
}

TEST_F(WaveAudioIOTest, CloseKeepsTheBlocksTheDriverWillNotGiveBack)
{
    Run(WAVE_DIR_OUT);
    fault::Arm("waveOutReset", 1, 1, true);
    // While the reset fails, the driver still holds all four blocks, and freeing them would leave
    // it with pointers to dead memory. Close returns TRUE but keeps them, and a later Close
    // finishes the work once the driver gives them back.
    EXPECT_TRUE(io.Close());
    EXPECT_EQ(4, vcard::QueuedBuffers(false));
    EXPECT_NE(nullptr, io.GetDataBuffer(0)) << "still the driver's";
    fault::Reset();
    EXPECT_TRUE(io.Close());
    EXPECT_EQ(0, vcard::QueuedBuffers(false));
    EXPECT_EQ(nullptr, io.GetDataBuffer(0));
}

TEST_F(WaveAudioIOTest, ACardThatFailsForGoodEndsTheRun)
{
    vcard::SetPace(vcard::Pace::Realtime);
    for (int nDirection : {WAVE_DIR_IN, WAVE_DIR_OUT}) {
        pOwner->notices.clear();
        Run(nDirection);
        // Nobody calls Stop here. The layer must end the run by itself with a single closed
        // notice, after which Stop and Close succeed with nothing left to do.
        vcard::FailForGood();
        ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_CLOSED));
        zoqtest::PumpMessages();
        EXPECT_EQ(1, pOwner->Count(WAVE_NOTIFY_CLOSED));
        EXPECT_EQ(0, vcard::QueuedBuffers(nDirection == WAVE_DIR_IN));
        EXPECT_TRUE(io.Stop());
        EXPECT_TRUE(io.Close());
        char szError[200];
        // This is the driver's own text, kept apart from the error text of the layer.
        ZoqGetWaveDriverError(szError, sizeof szError);
        EXPECT_STREQ("virtual card: the device failed for good", szError);
        vcard::ResetCard();
        // Set again after the card reset, so the second direction also runs in real time.
        vcard::SetPace(vcard::Pace::Realtime);
    }
}

TEST_F(WaveAudioIOTest, AnOwnerThatKeepsTheBlocksEndsTheRun)
{
    pOwner->bRequeue = false;
    Run(WAVE_DIR_IN);
    ASSERT_TRUE(vcard::CompleteNext(true));
    // Recording has just two blocks, and the owner queues neither again. Once both notices are
    // handled the driver has nothing to fill, and the layer closes the device without being asked.
    ASSERT_TRUE(vcard::CompleteNext(true));
    ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_CLOSED));
    zoqtest::PumpMessages();
    EXPECT_EQ((std::vector<WPARAM>{WAVE_NOTIFY_OPENED, WAVE_NOTIFY_INPUT_DONE, WAVE_NOTIFY_INPUT_DONE,
                                   WAVE_NOTIFY_CLOSED}),
              Codes());
}

TEST_F(WaveAudioIOTest, FastPaceDeliversEveryBlockAfterTheOpenedNotice)
{
    vcard::SetPace(vcard::Pace::Fast);
    vcard::SetInputSamples(devtest::Ramp(30000));
    std::vector<int16_t> got;
    // Set before Run, because at this pace blocks can arrive while Run is still waiting for the
    // opened notice.
    pOwner->onBuffer = [&](const Notice& notice) {
        auto* p = reinterpret_cast<const int16_t*>(notice.lParam);
        got.insert(got.end(), p, p + 160);
        // Stops at 16000 samples, which is 100 blocks of 160. The exact size check below then also
        // proves that no block is delivered after a Stop made inside a notice.
        if (got.size() >= 160 * 100)
            io.Stop();
    };
    Run(WAVE_DIR_IN);
    ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_CLOSED));
    EXPECT_EQ(WAVE_NOTIFY_OPENED, pOwner->notices.front().nCode);
    ASSERT_EQ(160u * 100, got.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(static_cast<int16_t>(1 + i), got[i]) << i;
}

}  // namespace
