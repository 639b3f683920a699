// The alsa driver without a sound card: ALSA's own file plugin over its null
// device stands in for the card, reading a raw file as the microphone and
// writing what is played into another.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "DeviceTestSupport.h"
#include "support/TestSupport.h"
#include "win/FaultInjection.h"
#include "win/WaveStats.h"

namespace {

using devtest::Notice;

class AlsaDriverTest : public ::testing::Test, protected devtest::OwnedDevice {
protected:
    void SetUp() override
    {
        inFile = dir.File("in.raw");
        outFile = dir.File("out.raw");
        std::ofstream conf(dir.File("asound.conf"));
        // Three devices are defined: zoqtest writes raw samples to outFile and reads inFile as the
        // microphone, zoq48k puts the plug converter in front of a slave fixed at 48000 Hz, and
        // zoqfull writes to /dev/full, where writes fail for lack of space.
        conf << "pcm.zoqtest {\n"
                "  type file\n"
                "  slave.pcm { type null }\n"
                "  format raw\n"
                "  file \""
             << outFile << "\"\n  infile \"" << inFile
             << "\"\n}\n"
                "pcm.zoq48k {\n"
                "  type plug\n"
                "  slave { pcm { type file slave.pcm { type null } format raw file \""
             << outFile
             << "\" } rate 48000 }\n"
                "}\n"
                "pcm.zoqfull {\n"
                "  type file\n"
                "  slave.pcm { type null }\n"
                "  format raw\n"
                "  file \"/dev/full\"\n"
                "}\n";
        // Closing flushes the text, so that libasound finds a complete configuration when the
        // driver first needs it.
        conf.close();
        setenv("ALSA_CONFIG_PATH", dir.File("asound.conf").c_str(), 1);
        setenv("ZOQAIN_WAVE_DRIVER", "alsa", 1);
        setenv("ZOQAIN_ALSA_DEVICE", "zoqtest", 1);
        zoq::fault::Reset();
        ZoqResetWaveStats();
        CreateDevice();
    }

    void TearDown() override
    {
        DestroyDevice();
        zoqtest::PumpMessages();
        unsetenv("ZOQAIN_ALSA_DEVICE");
        unsetenv("ALSA_CONFIG_PATH");
        zoq::fault::Reset();
    }

    // Records until nWanted samples are in, or the run ends by itself.
    std::vector<int16_t> Record(DWORD dwRate, size_t nWanted, size_t nBlock = 160)
    {
        std::vector<int16_t> got;
        // A closing notice left from an earlier run would satisfy the wait below at once, and Play
        // leaves bRequeue false after its last blocks.
        pOwner->notices.clear();
        pOwner->bRequeue = true;
        pOwner->onBuffer = [&](const Notice& notice) {
            auto* p = reinterpret_cast<const int16_t*>(notice.lParam);
            got.insert(got.end(), p, p + nBlock);
            // The count grows by whole blocks, so nWanted must be a multiple of nBlock: 6400 is
            // met exactly after 40 blocks of 160, while 6500 would be stepped over and never stop
            // the run from here.
            if (got.size() == nWanted)
                io.Stop();
        };
        EXPECT_TRUE(io.Open(dwRate, static_cast<UINT>(2 * nBlock), WAVE_DIR_IN));
        EXPECT_TRUE(io.Start()) << Error();
        EXPECT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_CLOSED)) << got.size();
        // The run is already over at this point, and stopping it again must still succeed.
        EXPECT_TRUE(io.Stop());
        EXPECT_TRUE(io.Close());
        return got;
    }

    // Plays the samples in blocks of nBlock; the run ends by itself after
    // the last one.
    void Play(const std::vector<int16_t>& samples, size_t nBlock = 160)
    {
        // The division below drops a remainder, so a partial last block would never be played.
        ASSERT_EQ(0u, samples.size() % nBlock);
        size_t nBlocks = samples.size() / nBlock;
        pOwner->notices.clear();
        ASSERT_TRUE(io.Open(22050, static_cast<UINT>(2 * nBlock), WAVE_DIR_OUT));
        size_t nFilled = 0;
        auto fill = [&](BYTE* p) {
            std::memcpy(p, &samples[nBlock * nFilled], 2 * nBlock);
            ++nFilled;
        };
        // These four blocks are filled without a look at nBlocks, so the samples must hold at
        // least four blocks, or the copy would read past their end.
        for (int i = 0; i < 4; ++i)
            fill(io.GetDataBuffer(i));
        pOwner->onBuffer = [&](const Notice& notice) {
            // The owner window reads bRequeue once this callback returns. With 11 blocks, four are
            // filled up front, the first seven to come back are refilled, and the last four are
            // not queued again, which lets the run end.
            pOwner->bRequeue = nFilled < nBlocks;
            if (pOwner->bRequeue)
                fill(reinterpret_cast<BYTE*>(notice.lParam));
        };
        ASSERT_TRUE(io.Start()) << Error();
        ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_CLOSED));
        EXPECT_EQ(static_cast<int>(nBlocks), pOwner->Count(WAVE_NOTIFY_OUTPUT_DONE));
        io.Close();
    }

    static ZoqWaveStats Stats()
    {
        ZoqWaveStats stats;
        ZoqGetWaveStats(&stats);
        return stats;
    }

    std::string DriverError()
    {
        char szError[512];
        ZoqGetWaveDriverError(szError, sizeof szError);
        return szError;
    }

    zoqtest::TempDir dir;
    std::string inFile;
    std::string outFile;
};

TEST_F(AlsaDriverTest, TheFilePluginIsOneDeviceEachWay)
{
    zoqtest::WriteBytes(inFile, {});
    EXPECT_EQ(1u, waveInGetNumDevs());
    EXPECT_EQ(1u, waveOutGetNumDevs());
    EXPECT_STREQ("alsa", ZoqWaveDriverName());
    char szName[64];
    ZoqWaveDeviceName(szName, sizeof szName);
    EXPECT_STREQ("zoqtest", szName);
    for (DWORD dwRate : {8000u, 11025u, 22050u}) {
        // 16-bit mono takes 2 bytes per sample, so 8000 Hz gives 16000 bytes per second.
        // WAVE_FORMAT_QUERY only asks whether the format would be accepted, so no handle is
        // needed.
        WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 1, dwRate, 2 * dwRate, 2, 16, 0};
        EXPECT_EQ(MMSYSERR_NOERROR, waveInOpen(NULL, WAVE_MAPPER, &wfx, 0, 0, WAVE_FORMAT_QUERY));
        EXPECT_EQ(MMSYSERR_NOERROR, waveOutOpen(NULL, WAVE_MAPPER, &wfx, 0, 0, WAVE_FORMAT_QUERY));
    }
}

TEST_F(AlsaDriverTest, NoCardMeansNoDeviceAndNothingOnStandardError)
{
    setenv("ZOQAIN_ALSA_DEVICE", "nosuchcard", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(0u, waveInGetNumDevs());
    EXPECT_EQ(0u, waveOutGetNumDevs());
    WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    EXPECT_EQ(MMSYSERR_NODRIVER, waveOutOpen(NULL, WAVE_MAPPER, &wfx, 0, 0, WAVE_FORMAT_QUERY));
    // Open succeeds even without a card; the wave device is opened by Start, which is where the
    // failure shows.
    ASSERT_TRUE(io.Open(8000, 320, WAVE_DIR_IN));
    EXPECT_FALSE(io.Start());
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ("CWaveAudioIO: OpenWaveIn(): No input devices found.", Error());
    char szError[256];
    ZoqGetWaveDriverError(szError, sizeof szError);
    EXPECT_NE(nullptr, std::strstr(szError, "nosuchcard")) << szError;
}

TEST_F(AlsaDriverTest, CaptureReadsExactlyTheFilesSamples)
{
    // The values run from -8000 to 7999 without a repeat, so a lost, doubled or shifted block
    // breaks the comparison. Each pass wants only the first 6400 of the 16000, and must begin
    // again at the first sample whatever the rate.
    std::vector<int16_t> samples = devtest::Ramp(16000, -8000);
    zoqtest::WriteBytes(inFile, zoqtest::SampleBytes(samples));
    for (DWORD dwRate : {8000u, 11025u, 22050u}) {
        SCOPED_TRACE(dwRate);
        const size_t nWanted = 40 * 160;
        EXPECT_EQ(std::vector<int16_t>(samples.begin(), samples.begin() + nWanted), Record(dwRate, nWanted));
    }
}

TEST_F(AlsaDriverTest, PlaybackWritesExactlyTheSamplesPlayed)
{
    zoqtest::WriteBytes(inFile, {});
    std::vector<int16_t> samples = devtest::Ramp(160 * 11, 100);
    Play(samples);
    EXPECT_EQ(zoqtest::SampleBytes(samples), zoqtest::ReadBytes(outFile));
    ZoqWaveStats stats;
    ZoqGetWaveStats(&stats);
    EXPECT_EQ(0u, stats.nUnderruns);
}

TEST_F(AlsaDriverTest, ACardThatRunsOnlyAt48000IsResampled)
{
    setenv("ZOQAIN_ALSA_DEVICE", "zoq48k", 1);
    std::vector<int16_t> samples(160 * 100, 1000);
    Play(samples);
    // Played at 22050 Hz. The file plugin keeps its last periods when the
    // device closes, which the null card behind it never asks for.
    double dExpected = samples.size() * 48000.0 / 22050;
    // 16000 samples should become about 34830, and 31347 to 34830 are accepted. The input is one
    // constant value because only the length is checked.
    double dOut = zoqtest::ReadBytes(outFile).size() / 2;
    EXPECT_LE(dOut, dExpected + 1);
    EXPECT_GE(dOut, 0.9 * dExpected);
}

TEST_F(AlsaDriverTest, OverrunsAndUnderrunsAreRecoveredAndCounted)
{
    std::vector<int16_t> samples = devtest::Ramp(160 * 12, 1);
    zoqtest::WriteBytes(inFile, zoqtest::SampleBytes(samples));
    // -EPIPE is ALSA's code for an overrun or underrun. The third read fails with it, yet all 12
    // blocks must still arrive in order.
    zoq::fault::Arm("snd_pcm_readi", 3, -EPIPE);
    EXPECT_EQ(samples, Record(8000, samples.size()));
    zoq::fault::Arm("snd_pcm_writei", 5, -EPIPE);
    Play(samples);
    EXPECT_EQ(zoqtest::SampleBytes(samples), zoqtest::ReadBytes(outFile));
    ZoqWaveStats stats;
    ZoqGetWaveStats(&stats);
    // The counters were last reset in SetUp, so they cover both runs: one failed read and one
    // failed write.
    EXPECT_EQ(1u, stats.nOverruns);
    EXPECT_EQ(1u, stats.nUnderruns);
}

TEST_F(AlsaDriverTest, ASuspendedCardThatResumesGoesOn)
{
    std::vector<int16_t> samples = devtest::Ramp(160 * 6, 1);
    zoqtest::WriteBytes(inFile, zoqtest::SampleBytes(samples));
    // -ESTRPIPE is ALSA's code for a suspended stream. It hits the second read, and the recording
    // must still hold all six blocks without a gap.
    zoq::fault::Arm("snd_pcm_readi", 2, -ESTRPIPE);
    EXPECT_EQ(samples, Record(8000, samples.size()));
}

TEST_F(AlsaDriverTest, ACardBackFromASuspendWhilePlayingIsNoUnderrun)
{
    zoqtest::WriteBytes(inFile, {});
    std::vector<int16_t> samples = devtest::Ramp(160 * 8, 1);
    // A full card keeps a block waiting while the delay finds the card
    // suspended; it resumes with what it held.
    zoq::fault::Arm("snd_pcm_writei", 4, -EAGAIN);
    zoq::fault::Arm("snd_pcm_delay", 1, -ESTRPIPE);
    Play(samples);
    EXPECT_EQ(zoqtest::SampleBytes(samples), zoqtest::ReadBytes(outFile));
    // Unlike -EPIPE, a suspend must leave the underrun counter alone.
    EXPECT_EQ(0u, Stats().nUnderruns);
}

TEST_F(AlsaDriverTest, ACardGoneForGoodEndsTheRunAndSaysWhy)
{
    std::vector<int16_t> samples = devtest::Ramp(160 * 20, 1);
    zoqtest::WriteBytes(inFile, zoqtest::SampleBytes(samples));
    // Each block is one read here: the fifth block never comes.
    zoq::fault::Arm("snd_pcm_readi", 5, -ENODEV, true);
    // The recording keeps the blocks it got, and no block that was never
    // recorded.
    EXPECT_EQ(std::vector<int16_t>(samples.begin(), samples.begin() + 4 * 160), Record(8000, samples.size()));
    // Record also called Stop and Close after the run had ended, and neither may add a second
    // closing notice.
    EXPECT_EQ(1, pOwner->Count(WAVE_NOTIFY_CLOSED));
    EXPECT_NE(std::string::npos, DriverError().find("No such device")) << DriverError();
    zoq::fault::Reset();
    // Playback too; and the card is usable again once it is back.
    zoq::fault::Arm("snd_pcm_writei", 3, -ENODEV, true);
    pOwner->notices.clear();
    // The callback that Record installed refers to its locals, which are gone by now.
    pOwner->onBuffer = nullptr;
    ASSERT_TRUE(io.Open(8000, 320, WAVE_DIR_OUT));
    ASSERT_TRUE(io.Start());
    ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_CLOSED));
    EXPECT_TRUE(io.Stop());
    EXPECT_TRUE(io.Close());
    zoq::fault::Reset();
    // With the fault lifted, one block is enough to show that the card opens and reads from the
    // start of the file again.
    EXPECT_EQ(std::vector<int16_t>(samples.begin(), samples.begin() + 160), Record(8000, 160));
}

TEST_F(AlsaDriverTest, LibasoundsOwnMessagesGoToTheDriverNotToStandardError)
{
    setenv("ZOQAIN_ALSA_DEVICE", "zoqfull", 1);
    ::testing::internal::CaptureStderr();
    // Four blocks are the fewest Play can take. Its own checks apply here too: all four must come
    // back although the file refuses the data.
    Play(devtest::Ramp(160 * 4));
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    EXPECT_NE(std::string::npos, DriverError().find("write failed")) << DriverError();
}

}  // namespace
