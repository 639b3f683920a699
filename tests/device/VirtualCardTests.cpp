// The virtual card's own settings: the microphone's WAVE file, the speaker's
// WAVE file and the pace, as a user sets them in the environment.
#include <cstdlib>
#include <cstring>

#include "DeviceTestSupport.h"
#include "support/TestSupport.h"
#include "win/drivers/VirtualWaveCard.h"
#include "win/WaveStats.h"

namespace {

using devtest::DeviceTest;
using devtest::Notice;

class VirtualCardTest : public DeviceTest, protected devtest::OwnedDevice {
protected:
    void SetUp() override
    {
        // The virtual card must be chosen before the device layer is created; TearDown undoes the
        // two in reverse.
        DeviceTest::SetUp();
        CreateDevice();
    }

    void TearDown() override
    {
        DestroyDevice();
        DeviceTest::TearDown();
    }

    // Records nBlocks blocks of nSamples at the pace of the environment.
    std::vector<int16_t> Record(int nBlocks, size_t nSamples = 160)
    {
        std::vector<int16_t> got;
        pOwner->onBuffer = [&](const Notice& notice) {
            auto* p = reinterpret_cast<const int16_t*>(notice.lParam);
            got.insert(got.end(), p, p + nSamples);
            // Blocks arrive whole, so the total is met exactly, for example 320 after two blocks
            // of 160. Stopping inside the notice keeps any later block out of the result.
            if (got.size() == nBlocks * nSamples)
                io.Stop();
        };
        EXPECT_TRUE(io.Open(8000, static_cast<UINT>(2 * nSamples), WAVE_DIR_IN));
        EXPECT_TRUE(io.Start());
        EXPECT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_CLOSED));
        io.Close();
        return got;
    }

    zoqtest::TempDir dir;
};

TEST_F(VirtualCardTest, TheMicrophonePlaysItsWaveFileAndLoops)
{
    std::vector<int16_t> samples = devtest::Ramp(250, -100);
    zoqtest::WriteBytes(dir.File("in.wav"), zoqtest::MakeWave16(8000, samples));
    setenv("ZOQAIN_VIRTUAL_INPUT", dir.File("in.wav").c_str(), 1);
    setenv("ZOQAIN_VIRTUAL_PACE", "fast", 1);
    std::vector<int16_t> expected = samples;
    // Two blocks of 160 need 320 samples but the file has 250, so the card must start over and
    // deliver its first 70 again.
    expected.insert(expected.end(), samples.begin(), samples.begin() + 70);
    EXPECT_EQ(expected, Record(2));
}

TEST_F(VirtualCardTest, WithoutAFileTheMicrophoneIsSilentInRealTime)
{
    // This test sets neither a file nor a pace. Three blocks of 80 samples at 8000 Hz last 10 ms
    // each.
    EXPECT_EQ(std::vector<int16_t>(3 * 80, 0), Record(3, 80));
}

TEST_F(VirtualCardTest, AMicrophoneFileThatIsNotSixteenBitMonoAtTheCardsRateRefusesTheOpen)
{
    zoqtest::WriteBytes(dir.File("stereo.wav"), zoqtest::MakeWave16(8000, devtest::Ramp(20), 2));
    zoqtest::WriteBytes(dir.File("text.wav"), {'h', 'e', 'l', 'l', 'o'});
    // Played at 8000 Hz, 16 kHz speech would come out at half speed.
    zoqtest::WriteBytes(dir.File("16k.wav"), zoqtest::MakeWave16(16000, devtest::Ramp(20)));
    // The order matters: 16k.wav has to be last, because the check after the loop reads the reason
    // left by the final refusal.
    for (const char* pszName : {"stereo.wav", "text.wav", "missing.wav", "16k.wav"}) {
        setenv("ZOQAIN_VIRTUAL_INPUT", dir.File(pszName).c_str(), 1);
        // Open accepts the settings without touching the file; the refusal comes from Start, so
        // both results are checked.
        ASSERT_TRUE(io.Open(8000, 320, WAVE_DIR_IN));
        EXPECT_FALSE(io.Start());
        CString str;
        io.GetErrorString(str);
        EXPECT_STREQ("CWaveAudioIO: OpenWaveIn(): waveInOpen() failed with 1.", str);
        char szError[512];
        ZoqGetWaveDriverError(szError, sizeof szError);
        EXPECT_NE(nullptr, std::strstr(szError, pszName)) << szError;
        io.Close();
    }
    char szError[512];
    ZoqGetWaveDriverError(szError, sizeof szError);
    EXPECT_NE(nullptr, std::strstr(szError, "16k.wav is at 16000 Hz, the card runs at 8000 Hz")) << szError;
}

TEST_F(VirtualCardTest, TheSpeakerWritesAWaveFileOfWhatItPlayed)
{
    setenv("ZOQAIN_VIRTUAL_OUTPUT", dir.File("out.wav").c_str(), 1);
    setenv("ZOQAIN_VIRTUAL_PACE", "fast", 1);
    // Six blocks of 50 samples, with values from 7 to 306, so a block out of place would show in
    // the file.
    std::vector<int16_t> samples = devtest::Ramp(6 * 50, 7);
    ASSERT_TRUE(io.Open(11025, 100, WAVE_DIR_OUT));
    int nFilled = 0;
    auto fill = [&](BYTE* p) { std::memcpy(p, &samples[50 * nFilled++], 100); };
    for (int i = 0; i < 4; ++i)
        fill(io.GetDataBuffer(i));
    pOwner->onBuffer = [&](const Notice& notice) {
        // Four blocks are filled before the start, so only the first two to come back are
        // refilled. The other four stay unqueued, and the run ends once they have been played.
        pOwner->bRequeue = nFilled < 6;
        if (pOwner->bRequeue)
            fill(reinterpret_cast<BYTE*>(notice.lParam));
    };
    ASSERT_TRUE(io.Start());
    ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_CLOSED));
    io.Close();
    // The whole file is compared, header included, so the header must carry the 11025 Hz of the
    // open and the final length.
    EXPECT_EQ(zoqtest::MakeWave16(11025, samples), zoqtest::ReadBytes(dir.File("out.wav")));
}

TEST_F(VirtualCardTest, ASpeakerFileThatCannotBeMadeRefusesTheOpen)
{
    // The parent folders do not exist, so the file cannot be created.
    setenv("ZOQAIN_VIRTUAL_OUTPUT", dir.File("no/such/folder/out.wav").c_str(), 1);
    ASSERT_TRUE(io.Open(8000, 320, WAVE_DIR_OUT));
    EXPECT_FALSE(io.Start());
    CString str;
    io.GetErrorString(str);
    EXPECT_STREQ("CWaveAudioIO: OpenWaveOut(): waveOutOpen() failed with 1.", str);
}

TEST_F(VirtualCardTest, AnUnknownPaceRefusesEveryOpenWithItsReason)
{
    setenv("ZOQAIN_VIRTUAL_PACE", "slow", 1);
    // The pace matters to both directions, so each must refuse with the same text.
    for (int nDirection : {WAVE_DIR_IN, WAVE_DIR_OUT}) {
        ASSERT_TRUE(io.Open(8000, 320, nDirection));
        EXPECT_FALSE(io.Start());
        char szError[256];
        ZoqGetWaveDriverError(szError, sizeof szError);
        EXPECT_STREQ("virtual card: unknown pace 'slow' in ZOQAIN_VIRTUAL_PACE; it takes realtime or fast", szError);
        io.Close();
    }
    // A refused open must leave nothing behind: with a valid pace the same device layer records
    // again.
    setenv("ZOQAIN_VIRTUAL_PACE", "realtime", 1);
    EXPECT_EQ(std::vector<int16_t>(80, 0), Record(1, 80));
}

TEST_F(VirtualCardTest, TheCardCountsNoOverruns)
{
    // Starting from 9 proves that the zeros below were written by the call.
    ZoqWaveStats stats{9, 9};
    ZoqGetWaveStats(&stats);
    EXPECT_EQ(0u, stats.nOverruns);
    EXPECT_EQ(0u, stats.nUnderruns);
    char szName[32];
    // The returned length is that of the name without its terminator.
    EXPECT_EQ(7u, ZoqWaveDeviceName(szName, sizeof szName));
    EXPECT_STREQ("virtual", szName);
}

}  // namespace
