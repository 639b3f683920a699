// The sound-card modes on the virtual card: live input, live input with
// recording, and playback; the deferred start and stop, the order of the
// notices, and what Close and destruction do to a running component.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "ComponentTestSupport.h"
#include "support/TestSupport.h"
#include "win/FaultInjection.h"
#include "win/drivers/VirtualWaveCard.h"

using namespace comptest;
namespace vcard = zoq::vcard;

namespace {

// At 8000 samples a second, 20 ms is 160 samples, and 160 samples of 16 bits are 320 bytes. The
// four constants depend on each other, so changing one means recomputing the rest.
const DWORD kRate = 8000;
const DWORD kMs = 20;  // 160 samples
const size_t kBlockSamples = 160;
const size_t kBlockBytes = 320;

// A repeatable test signal. The two waves add at most 11000 around -700, so values stay between
// -11700 and 10300 and fit int16_t without clipping. The offset gives blocks a mean that delivery
// has to remove, which a signal centred on zero would hardly show.
std::vector<int16_t> Voice(size_t n)
{
    std::vector<int16_t> samples(n);
    for (size_t i = 0; i < n; ++i)
        samples[i] = static_cast<int16_t>(-700.0 + 8000.0 * std::sin(0.07 * i) + 3000.0 * std::cos(0.23 * i));
    return samples;
}

// Dispatches one queued message; FALSE when there is none.
bool DispatchOne()
{
    // The NULL window takes messages for any window of this thread. Peeking returns at once on an
    // empty queue, where GetMessage would block the test.
    MSG msg;
    if (!PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        return false;
    DispatchMessageA(&msg);
    return true;
}

// Each test gets a new fixture object, and so its own temporary directory and a written count of
// zero. The helpers use ASSERT, which on failure leaves only the helper: the test body runs on
// after it.
class ComponentDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        zoqtest::UseVirtualCard();
        // Stepped pace lets a test decide with CompleteNext when a block is finished, so exact
        // block counts can be expected. Tests that want the card to run by itself switch to Fast.
        vcard::SetPace(vcard::Pace::Stepped);
    }

    void TearDown() override
    {
        // Armed faults and card settings outlive a single test, so both are reset here. The queue
        // is drained last, after the card has been reset; a leftover message would otherwise be
        // the one the next test's DispatchOne picks up.
        zoq::fault::Reset();
        vcard::ResetCard();
        zoqtest::PumpMessages();
    }

    std::string Fixture(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = m_dir.File(name);
        zoqtest::WriteBytes(path, bytes);
        return path;
    }

    // Start, then the card's opened message: running from NOTIFY_STARTED on.
    void StartAndWait(Rig& rig, const std::string& path, DWORD dwOffset = 0)
    {
        // Start returning TRUE is only the first half. No message has been dispatched yet, so
        // neither the running state nor a notice may be visible. The check for an empty notice
        // list also means that a Rig used for a second run needs m_notices cleared first.
        ASSERT_TRUE(rig.input.Start(path.c_str(), dwOffset, 0)) << rig.Error();
        EXPECT_FALSE(rig.input.IsRunning()) << "running only when the card reports open";
        EXPECT_TRUE(rig.wnd.m_notices.empty());
        ASSERT_TRUE(zoqtest::PumpUntil([&] { return rig.wnd.Count(NOTIFY_STARTED) == 1; }));
        EXPECT_TRUE(rig.input.IsRunning());
    }

    // Live input with recording: the data handler writes every block back.
    void StartRecording(Rig& rig, const std::string& path)
    {
        ASSERT_TRUE(rig.input.Open(kRate, kMs, MODE_WAVE_INPUT_RECORD));
        m_nWritten = 0;
        // The handler runs inside the data notice, while the block is current. It keeps references
        // to the fixture and the Rig, so the Rig must outlive the run. Only successful writes are
        // counted, which lets a test compare the count with the number of blocks delivered.
        rig.wnd.m_onData = [this, &rig](CFloatVector* pVector) {
            m_nWritten += rig.input.WriteBuffer(pVector) ? 1 : 0;
        };
        StartAndWait(rig, path);
    }

    // One block from the card, handled in the single dispatch of its
    // message: the data notice is sent, not posted.
    void StepBlock(Rig& rig, bool bInput)
    {
        // Comparing with the count before the step makes the helper usable at any point of a run.
        // It expects the block's message to be next in the queue: another message waiting ahead of
        // it would use up the single dispatch and fail the count.
        const size_t nBefore = rig.wnd.m_nDataNotices;
        ASSERT_TRUE(vcard::CompleteNext(bInput));
        ASSERT_TRUE(DispatchOne());
        EXPECT_EQ(rig.wnd.m_nDataNotices, nBefore + 1) << "the block's notice comes inside its message";
    }

    void StopAndWait(Rig& rig, LONG lReason)
    {
        // Stop only requests the end. The component still counts as running until the messages are
        // pumped in WaitForStop, so code after Stop cannot assume that the files are closed.
        EXPECT_TRUE(rig.input.Stop());
        EXPECT_TRUE(rig.input.IsRunning()) << "the stop waits for the card";
        WaitForStop(rig, lReason);
    }

    void WaitForStop(Rig& rig, LONG lReason)
    {
        // The wait ends at the first stop notice. The extra pump then handles whatever is still
        // queued, so a second stop or a late block would show up in the checks below: the count
        // must still be 1 and the stop must still be the last notice.
        ASSERT_TRUE(zoqtest::PumpUntil([&] { return rig.wnd.Count(NOTIFY_STOPPED) == 1; }));
        zoqtest::PumpMessages();
        EXPECT_FALSE(rig.input.IsRunning());
        EXPECT_EQ(rig.wnd.Count(NOTIFY_STOPPED), 1u);
        EXPECT_EQ(rig.wnd.m_notices.back().nCode, static_cast<WPARAM>(NOTIFY_STOPPED));
        EXPECT_EQ(rig.wnd.m_notices.back().lParam, lReason);
    }

    zoqtest::TempDir m_dir;
    size_t m_nWritten = 0;
};

}  // namespace

TEST_F(ComponentDevice, LiveInputDeliversEveryRecordedBlockInsideItsMessage)
{
    // Eight blocks of input for five deliveries, so the buffers that the card still holds after
    // the fifth have real samples to take as well.
    const std::vector<int16_t> mic = Voice(kBlockSamples * 8);
    vcard::SetInputSamples(mic);
    Rig rig;
    ASSERT_TRUE(rig.input.Open(kRate, kMs, MODE_WAVE_INPUT));
    StartAndWait(rig, "ignored");

    // Five steps, each one completion and one dispatch. The comparison below is by bits, not
    // within a tolerance, so the conversion to float has to match the reference exactly.
    for (int i = 0; i < 5; ++i)
        StepBlock(rig, true);
    const auto reference = ReferenceBlocks(Bytes(mic), kBlockBytes);
    const auto blocks = rig.wnd.Blocks();
    ASSERT_EQ(blocks.size(), 5u);
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(Bits(blocks[i]), Bits(reference[i])) << "block " << i;
    // All data notices carry the address of the same vector. Its contents change from block to
    // block, so a receiver that wants to keep a block has to copy it during the notice.
    for (const Notice& notice : rig.wnd.m_notices) {
        if (notice.nCode == NOTIFY_DATA) {
            EXPECT_EQ(notice.lParam, reinterpret_cast<LPARAM>(&rig.input.DataVector()));
        }
    }
    EXPECT_EQ(vcard::QueuedBuffers(true), 2) << "each block went back to the card before delivery";

    StopAndWait(rig, STOP_REASON_CALLER);
    EXPECT_EQ(rig.wnd.Codes().front(), static_cast<WPARAM>(NOTIFY_STARTED));
    EXPECT_TRUE(rig.input.Close());
}

TEST_F(ComponentDevice, NoBlockIsDeliveredAfterStop)
{
    vcard::SetInputSamples(Voice(kBlockSamples * 4));
    Rig rig;
    ASSERT_TRUE(rig.input.Open(kRate, kMs, MODE_WAVE_INPUT));
    StartAndWait(rig, "");
    // One block is delivered normally first, so the count of 1 at the end shows that the later two
    // were dropped and not that delivery never worked.
    StepBlock(rig, true);
    // Both blocks come back from the card, but their messages wait in the queue.
    ASSERT_TRUE(vcard::CompleteNext(true));
    // With two completions left undispatched, their messages are ahead of anything the stop posts.
    // StopAndWait pumps them while the stop is pending, and they must produce no data notice: the
    // count stays at 1.
    ASSERT_TRUE(vcard::CompleteNext(true));
    StopAndWait(rig, STOP_REASON_CALLER);
    EXPECT_EQ(rig.wnd.m_nDataNotices, 1u);
    EXPECT_EQ(rig.wnd.Codes(), (std::vector<WPARAM>{NOTIFY_STARTED, NOTIFY_DATA, NOTIFY_STOPPED}));
}

TEST_F(ComponentDevice, StopBeforeTheCardReportsOpenDoesNothing)
{
    Rig rig;
    ASSERT_TRUE(rig.input.Open(kRate, kMs, MODE_WAVE_INPUT));
    ASSERT_TRUE(rig.input.Start(""));
    // An early Stop reports success but does not cancel the pending start. The started notice
    // still arrives below, and it takes a second Stop, made while running, to end the run.
    EXPECT_TRUE(rig.input.Stop()) << "not running yet";
    ASSERT_TRUE(zoqtest::PumpUntil([&] { return rig.wnd.Count(NOTIFY_STARTED) == 1; }));
    EXPECT_TRUE(rig.input.IsRunning());
    StopAndWait(rig, STOP_REASON_CALLER);
}

TEST_F(ComponentDevice, LiveInputWithRecordingWritesEveryBlockBack)
{
    const std::vector<int16_t> mic = Voice(kBlockSamples * 12);
    vcard::SetInputSamples(mic);
    const std::string path = m_dir.File("recording.wav");
    Rig rig;
    StartRecording(rig, path);
    // Ten blocks of 320 bytes are 3200 bytes of samples; with the 46 bytes that come on top, the
    // file size expected below is 3246.
    for (int i = 0; i < 10; ++i)
        StepBlock(rig, true);
    StopAndWait(rig, STOP_REASON_CALLER);
    EXPECT_EQ(m_nWritten, 10u);

    // The file holds each delivered block, truncated: its mean removed, its fractions gone.
    std::vector<int16_t> expected;
    // The expectation is built from the delivered blocks and not from the microphone samples,
    // because the handler writes back the vector it was given, after its mean was removed.
    for (const auto& block : rig.wnd.Blocks())
        for (float f : block)
            expected.push_back(zoqtest::ClippedSample(f));
    EXPECT_EQ(zoqtest::ReadBytes(path).size(), 46u + 10 * kBlockBytes);
    EXPECT_EQ(WrittenSamples(path), expected);
    EXPECT_TRUE(ReaderTakes(path)) << "a valid WAVE file";
}

TEST_F(ComponentDevice, PlaybackOfSixBlocksDeliversEachAfterItPlayedThenStopsItself)
{
    const std::vector<int16_t> samples = Voice(6 * kBlockSamples);
    const std::string path = Fixture("six.wav", zoqtest::MakeWave16(kRate, samples));
    // The card has to be told to keep what it plays before the run starts; OutputSamples is
    // compared with the file at the end.
    vcard::KeepOutput(true);
    Rig rig;
    ASSERT_TRUE(rig.input.Open(kRate, kMs, MODE_FILE_PLAYBACK));
    // Clearing the text first makes the later check meaningful: it shows that this Start left no
    // message. A file too short to fill the four buffers does leave one, as the two-block test
    // shows.
    rig.input.ClearErrorString();
    StartAndWait(rig, path);
    EXPECT_EQ(rig.Error(), "No futher error info.") << "four of six blocks fill the card";
    EXPECT_EQ(vcard::QueuedBuffers(false), 4);

    const auto reference = ReferenceBlocks(Bytes(samples), kBlockBytes);
    // Four blocks are queued at the start, so the last two can only be played if finished buffers
    // are refilled during the run. A stop before the sixth notice would mean that the end of the
    // file was taken for the end of the sound.
    for (size_t i = 0; i < 6; ++i) {
        StepBlock(rig, false);
        EXPECT_EQ(Bits(rig.wnd.Blocks().back()), Bits(reference[i])) << "block " << i;
        if (i < 5) {
            EXPECT_EQ(rig.wnd.Count(NOTIFY_STOPPED), 0u);
        }
    }
    EXPECT_TRUE(rig.input.IsRunning()) << "the stop after the sixth block waits for the card";
    WaitForStop(rig, STOP_REASON_END_OF_DATA);
    EXPECT_EQ(rig.wnd.m_nDataNotices, 6u);

    const std::vector<int16_t> played = vcard::OutputSamples();
    // The card may have been given more than the six blocks, so only the first 960 samples are
    // compared. They must equal the file's own samples: the removed mean affects the delivered
    // vector, not the sound played.
    ASSERT_GE(played.size(), samples.size());
    EXPECT_EQ(std::vector<int16_t>(played.begin(), played.begin() + samples.size()), samples);
    EXPECT_TRUE(ReaderTakes(path)) << "the reader is free again";
}

TEST_F(ComponentDevice, PlaybackOfTwoBlocksStopsAfterTheSecond)
{
    const std::vector<int16_t> samples = Voice(2 * kBlockSamples);
    const std::string path = Fixture("two.wav", zoqtest::MakeWave16(kRate, samples));
    Rig rig;
    ASSERT_TRUE(rig.input.Open(kRate, kMs, MODE_FILE_PLAYBACK));
    ASSERT_TRUE(rig.input.Start(path.c_str()));
    // Start succeeds and still leaves an error text: reaching the end of the file while filling
    // the buffers is noted but is no failure. The return value decides, not the text.
    EXPECT_EQ(rig.Error(), "CZOQAudioInput::ContFileInput(): End of file reached.") << "two blocks filled, two zeroed";
    // The refused second Start must not disturb the first one. The started notice and both blocks
    // still follow.
    EXPECT_FALSE(rig.input.Start(path.c_str())) << "the file is already being played";
    ASSERT_TRUE(zoqtest::PumpUntil([&] { return rig.wnd.Count(NOTIFY_STARTED) == 1; }));
    // Two steps for two blocks of sound, although four buffers were queued. The zeroed buffers
    // must bring no data notice, which the final count of two blocks checks.
    StepBlock(rig, false);
    StepBlock(rig, false);
    WaitForStop(rig, STOP_REASON_END_OF_DATA);
    const auto reference = ReferenceBlocks(Bytes(samples), kBlockBytes);
    const auto blocks = rig.wnd.Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(Bits(blocks[0]), Bits(reference[0]));
    EXPECT_EQ(Bits(blocks[1]), Bits(reference[1]));
}

TEST_F(ComponentDevice, PlaybackWithNothingToPlayEndsAfterTheFirstSilentBlock)
{
    const std::string path = Fixture("short.wav", zoqtest::MakeWave16(kRate, Voice(2500)));  // 5000 bytes
    // 2500 samples are 5000 bytes, so the first offset is exactly the end of the data and the
    // second lies 1000 bytes beyond it. Neither makes Start fail.
    for (DWORD dwOffset : {5000u, 6000u}) {
        Rig rig;
        ASSERT_TRUE(rig.input.Open(kRate, kMs, MODE_FILE_PLAYBACK));
        StartAndWait(rig, path, dwOffset);
        // StepBlock cannot be used here, since it expects a data notice. The silent block ends the
        // run without one, leaving just the start and the stop.
        ASSERT_TRUE(vcard::CompleteNext(false));
        WaitForStop(rig, STOP_REASON_END_OF_DATA);
        EXPECT_EQ(rig.wnd.Codes(), (std::vector<WPARAM>{NOTIFY_STARTED, NOTIFY_STOPPED}));
        EXPECT_TRUE(ReaderTakes(path));
    }
}

TEST_F(ComponentDevice, StartFailuresOfTheCardComposeItsTextAndCloseTheFiles)
{
    const std::string path = Fixture("in.wav", zoqtest::MakeWave16(kRate, Voice(1600)));
    const std::string rec = m_dir.File("rec.wav");
    struct Case {
        UINT nMode;
        std::function<void()> arrange;
        const char* pszDeviceText;
    };
    // In the two fault cases the last argument of Arm is the code that the expected text ends
    // with, 4 and 11. The cases cover failures in opening for both directions and one in preparing
    // the output buffers.
    const Case cases[] = {
        {MODE_WAVE_INPUT, [] { vcard::SetNoDevices(true); }, "CWaveAudioIO: OpenWaveIn(): No input devices found."},
        {MODE_WAVE_INPUT_RECORD, [] { vcard::SetNoDevices(true); },
         "CWaveAudioIO: OpenWaveIn(): No input devices found."},
        {MODE_FILE_PLAYBACK, [] { vcard::SetNoDevices(true); },
         "CWaveAudioIO: OpenWaveOut(): Not ouput devices found."},
        {MODE_WAVE_INPUT, [] { zoq::fault::Arm("waveInOpen", 1, 4); },
         "CWaveAudioIO: OpenWaveIn(): waveInOpen() failed with 4."},
        {MODE_FILE_PLAYBACK, [] { zoq::fault::Arm("waveOutPrepareHeader", 3, 11); },
         "CWaveAudioIO: OpenWaveOut(): waveOutPrepareHeader() failed with 11."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszDeviceText);
        Rig rig;
        ASSERT_TRUE(rig.input.Open(kRate, kMs, c.nMode));
        // The failure is set up after Open, so Open succeeds and Start is the call that meets it.
        c.arrange();
        const std::string file = c.nMode == MODE_FILE_PLAYBACK ? path : rec;
        EXPECT_FALSE(rig.input.Start(file.c_str()));
        // The card and the faults are restored before the checks, because the same component has
        // to start successfully at the end of this pass.
        vcard::ResetCard();
        zoq::fault::Reset();
        // The text has two lines: the component's own message, then the one from the device layer.
        // A change to either wording breaks this comparison.
        EXPECT_EQ(rig.Error(), std::string("CZOQAudioInput::Start(): m_WaveAudio.Start() failed.\n") + c.pszDeviceText);
        zoqtest::PumpMessages();
        EXPECT_TRUE(rig.wnd.m_notices.empty()) << "no start and no block follow";
        EXPECT_FALSE(rig.input.IsRunning());
        EXPECT_FALSE(std::filesystem::exists(rec)) << "the empty recording is gone";
        EXPECT_TRUE(ReaderTakes(path)) << "the input file is closed";

        // The next case checks again that rec does not exist, so this second run, which is stopped
        // without a step, must not leave a recording behind either.
        StartAndWait(rig, file);  // the component is still open and starts now
        StopAndWait(rig, STOP_REASON_CALLER);
    }
}

TEST_F(ComponentDevice, CloseOfARunningComponentStopsTheCardFirst)
{
    vcard::SetPace(vcard::Pace::Fast);  // the card works on its blocks all the time
    // Fifty blocks leave playback well short of its end when the third has been delivered. A short
    // file could finish first, and the stop reason would then be END_OF_DATA instead of CALLER.
    const std::string path = Fixture("in.wav", zoqtest::MakeWave16(kRate, Voice(kBlockSamples * 50)));
    const std::string rec = m_dir.File("rec.wav");
    for (UINT nMode : {MODE_WAVE_INPUT, MODE_WAVE_INPUT_RECORD, MODE_FILE_PLAYBACK}) {
        SCOPED_TRACE(::testing::Message() << "mode " << nMode);
        Rig rig;
        if (nMode == MODE_WAVE_INPUT_RECORD) {
            StartRecording(rig, rec);
        } else {
            ASSERT_TRUE(rig.input.Open(kRate, kMs, nMode));
            StartAndWait(rig, nMode == MODE_FILE_PLAYBACK ? path : rec);
        }
        ASSERT_TRUE(zoqtest::PumpUntil([&] { return rig.wnd.m_nDataNotices >= 3; }));
        // Close is called without a Stop before it. WaitForStop works whether the stop notice was
        // already received during Close or is still in the queue.
        EXPECT_TRUE(rig.input.Close());
        WaitForStop(rig, STOP_REASON_CALLER);
        // The count is taken only after the stop, since blocks may still be delivered between the
        // third notice and the end. The file must hold exactly that many: 46 bytes plus 320 for
        // each.
        const size_t nBlocks = rig.wnd.m_nDataNotices;
        if (nMode == MODE_WAVE_INPUT_RECORD) {
            EXPECT_EQ(zoqtest::ReadBytes(rec).size(), 46 + nBlocks * kBlockBytes) << "the recording is complete";
            std::filesystem::remove(rec);
        }
        EXPECT_TRUE(ReaderTakes(path));
        // The same component is opened again in the same mode, which would fail if Close had left
        // the device layer occupied.
        ASSERT_TRUE(rig.input.Open(kRate, kMs, nMode)) << "the device layer is free again: " << rig.Error();
    }
}

TEST_F(ComponentDevice, CloseWhileTheCardIsStillOpeningLeavesNothingBehind)
{
    Rig rig;
    ASSERT_TRUE(rig.input.Open(kRate, kMs, MODE_WAVE_INPUT));
    ASSERT_TRUE(rig.input.Start(""));
    // No message has been dispatched since Start, so the card's opened message has not been
    // handled. Once it has been, Close leads to a start and a stop notice instead, as the last
    // test shows.
    EXPECT_TRUE(rig.input.Close());
    zoqtest::PumpMessages();
    EXPECT_TRUE(rig.wnd.m_notices.empty()) << "a run that never started ends without a word";
    EXPECT_FALSE(rig.input.IsRunning());
    ASSERT_TRUE(rig.input.Open(kRate, kMs, MODE_WAVE_INPUT)) << rig.Error();
    rig.wnd.m_notices.clear();
    StartAndWait(rig, "");
    StopAndWait(rig, STOP_REASON_CALLER);
}

TEST_F(ComponentDevice, DestroyingARunningComponentGivesTheCardsBlocksBack)
{
    vcard::SetPace(vcard::Pace::Fast);
    // The first pass destroys the window explicitly and then the object; the second leaves
    // everything to the destructor. Both begin with a card that is working on blocks.
    for (bool bDestroyWindow : {true, false}) {
        SCOPED_TRACE(bDestroyWindow ? "DestroyWindow" : "destructor");
        {
            // The notice window is declared before the component, so it is still alive when the
            // component goes and can receive what comes during the destruction.
            CNoticeWnd wnd;
            auto pInput = std::make_unique<CZOQAudioInput>();
            ASSERT_TRUE(pInput->Create(&wnd, kNotifyMsg));
            ASSERT_TRUE(pInput->Open(kRate, kMs, MODE_WAVE_INPUT));
            ASSERT_TRUE(pInput->Start(""));
            ASSERT_TRUE(zoqtest::PumpUntil([&] { return wnd.m_nDataNotices >= 3; }));
            if (bDestroyWindow) {
                EXPECT_TRUE(pInput->DestroyWindow());
                EXPECT_FALSE(pInput->IsRunning());
            }
            // The messages are pumped after the object is gone but while the notice window exists.
            // A message still addressed to the destroyed component would surface here.
            pInput.reset();
            zoqtest::PumpMessages();
        }
        // The next component finds the device layer free and the card working.
        Rig rig;
        ASSERT_TRUE(rig.input.Open(kRate, kMs, MODE_WAVE_INPUT)) << rig.Error();
        StartAndWait(rig, "");
        ASSERT_TRUE(zoqtest::PumpUntil([&] { return rig.wnd.m_nDataNotices >= 2; }));
        StopAndWait(rig, STOP_REASON_CALLER);
    }
}

TEST_F(ComponentDevice, DestroyingTheCallingProgramsWindowStopsTheCard)
{
    vcard::SetPace(vcard::Pace::Fast);
    // The component is declared outside the block and the window inside it, so the window is
    // destroyed first while the card is running, the reverse of the order in the previous test.
    CZOQAudioInput input;
    {
        CNoticeWnd wnd;
        ASSERT_TRUE(input.Create(&wnd, kNotifyMsg));
        ASSERT_TRUE(input.Open(kRate, kMs, MODE_WAVE_INPUT));
        ASSERT_TRUE(input.Start(""));
        ASSERT_TRUE(zoqtest::PumpUntil([&] { return wnd.m_nDataNotices >= 2; }));
    }
    EXPECT_EQ(input.GetSafeHwnd(), nullptr) << "gone with its parent";
    EXPECT_FALSE(input.IsRunning());
    zoqtest::PumpMessages();
    CNoticeWnd wnd;
    // The same object gets a new window under a new parent. Open and Start then have to work as
    // they would on a fresh component.
    ASSERT_TRUE(input.Create(&wnd, kNotifyMsg));
    ASSERT_TRUE(input.Open(kRate, kMs, MODE_WAVE_INPUT)) << "the device layer was released";
    ASSERT_TRUE(input.Start(""));
    ASSERT_TRUE(zoqtest::PumpUntil([&] { return wnd.m_nDataNotices >= 2; }));
    EXPECT_TRUE(input.Close());
    ASSERT_TRUE(zoqtest::PumpUntil([&] { return wnd.Count(NOTIFY_STOPPED) == 1; }));
}

TEST_F(ComponentDevice, ACardThatFailsForGoodEndsTheRunAndKeepsTheRecording)
{
    const std::vector<int16_t> mic = Voice(kBlockSamples * 4);
    vcard::SetInputSamples(mic);
    const std::string rec = m_dir.File("rec.wav");
    Rig rig;
    StartRecording(rig, rec);
    StepBlock(rig, true);
    StepBlock(rig, true);
    // The test never calls Stop, yet the run ends with the reason CALLER. That reason therefore
    // does not prove that the program asked for the stop.
    vcard::FailForGood();
    WaitForStop(rig, STOP_REASON_CALLER);

    // Complete when the run ends, before Close: every delivered block is in it.
    const size_t nBlocks = rig.wnd.m_nDataNotices;
    EXPECT_EQ(m_nWritten, nBlocks);
    EXPECT_EQ(zoqtest::ReadBytes(rec).size(), 46 + nBlocks * kBlockBytes);
    const std::vector<int16_t> written = WrittenSamples(rec);
    ASSERT_GE(written.size(), 2 * kBlockSamples);
    const auto blocks = rig.wnd.Blocks();
    // Only the two stepped blocks are compared, 320 samples. Index 200, for example, is sample 40
    // of block 1. The cast drops the fraction; the test signal is far too small to need clipping.
    for (size_t i = 0; i < 2 * kBlockSamples; ++i)
        ASSERT_EQ(written[i], static_cast<int16_t>(blocks[i / kBlockSamples][i % kBlockSamples])) << i;
    EXPECT_TRUE(rig.input.Close());
    EXPECT_TRUE(ReaderTakes(rec));
}

TEST_F(ComponentDevice, CloseBetweenTheCardsOpenAndItsNoticeEndsTheRunItReported)
{
    for (UINT nMode : {MODE_WAVE_INPUT, MODE_FILE_PLAYBACK}) {
        SCOPED_TRACE(::testing::Message() << "mode " << nMode);
        const std::string path = Fixture("in.wav", zoqtest::MakeWave16(kRate, Voice(kBlockSamples * 8)));
        Rig rig;
        ASSERT_TRUE(rig.input.Open(kRate, kMs, nMode));
        // For live input the path has no effect; for playback it is the file of eight blocks. One
        // body can therefore serve both modes.
        ASSERT_TRUE(rig.input.Start(path.c_str()));
        // The card reports open; the device layer's notice waits in the queue.
        ASSERT_TRUE(DispatchOne());
        EXPECT_FALSE(rig.input.IsRunning());
        EXPECT_TRUE(rig.input.Close());
        // The start already on its way is followed by its stop: never left running.
        WaitForStop(rig, STOP_REASON_CALLER);
        EXPECT_EQ(rig.wnd.Codes(), (std::vector<WPARAM>{NOTIFY_STARTED, NOTIFY_STOPPED}));
        EXPECT_TRUE(ReaderTakes(path));

        // Both notices of the first run must go, since StartAndWait expects an empty list and
        // waits for a started count of exactly 1.
        rig.wnd.m_notices.clear();
        ASSERT_TRUE(rig.input.Open(kRate, kMs, nMode)) << rig.Error();
        StartAndWait(rig, path);
        StopAndWait(rig, STOP_REASON_CALLER);
    }
}
