// The alsa driver without a sound card: ALSA's own file plugin over its null
// device stands in for the card, reading a raw file as the microphone and
// writing what is played into another.
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "DeviceTestSupport.h"
#include "support/TestSupport.h"
#include "win/WaveStats.h"

namespace {

using devtest::Notice;
using devtest::OwnerWindow;
using devtest::TestWaveAudioIO;

class AlsaDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        inFile = dir.File("in.raw");
        outFile = dir.File("out.raw");
        std::ofstream conf(dir.File("asound.conf"));
        conf << "pcm.zoqtest {\n"
                "  type file\n"
                "  slave.pcm { type null }\n"
                "  format raw\n"
                "  file \""
             << outFile << "\"\n  infile \"" << inFile << "\"\n}\n";
        conf.close();
        setenv("ALSA_CONFIG_PATH", dir.File("asound.conf").c_str(), 1);
        setenv("ZOQAIN_WAVE_DRIVER", "alsa", 1);
        setenv("ZOQAIN_ALSA_DEVICE", "zoqtest", 1);
        pOwner = new OwnerWindow(io);
        ASSERT_TRUE(io.Create(pOwner, devtest::kNotifyMsg));
    }

    void TearDown() override
    {
        io.DestroyWindow();
        delete pOwner;
        zoqtest::PumpMessages();
        unsetenv("ZOQAIN_ALSA_DEVICE");
        unsetenv("ALSA_CONFIG_PATH");
    }

    std::string Error()
    {
        CString str;
        io.GetErrorString(str);
        return static_cast<LPCTSTR>(str);
    }

    zoqtest::TempDir dir;
    std::string inFile;
    std::string outFile;
    TestWaveAudioIO io;
    OwnerWindow* pOwner = nullptr;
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
}

TEST_F(AlsaDriverTest, NoCardMeansNoDeviceAndNothingOnStandardError)
{
    setenv("ZOQAIN_ALSA_DEVICE", "nosuchcard", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(0u, waveInGetNumDevs());
    EXPECT_EQ(0u, waveOutGetNumDevs());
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
    for (DWORD dwRate : {8000u, 11025u, 22050u}) {
        SCOPED_TRACE(dwRate);
        std::vector<int16_t> samples = devtest::Ramp(16000, -8000);
        zoqtest::WriteBytes(inFile, zoqtest::SampleBytes(samples));
        const size_t nBlock = 160;
        const size_t nWanted = 40 * nBlock;
        std::vector<int16_t> got;
        pOwner->notices.clear();
        pOwner->onBuffer = [&](const Notice& notice) {
            auto* p = reinterpret_cast<const int16_t*>(notice.lParam);
            got.insert(got.end(), p, p + nBlock);
            if (got.size() == nWanted)
                io.Stop();
        };
        ASSERT_TRUE(io.Open(dwRate, 2 * nBlock, WAVE_DIR_IN));
        ASSERT_TRUE(io.Start()) << Error();
        ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_CLOSED)) << got.size();
        ASSERT_EQ(nWanted, got.size());
        EXPECT_EQ(std::vector<int16_t>(samples.begin(), samples.begin() + nWanted), got);
        io.Close();
        got.clear();
    }
}

TEST_F(AlsaDriverTest, PlaybackWritesExactlyTheSamplesPlayed)
{
    zoqtest::WriteBytes(inFile, {});
    const size_t nBlock = 160;
    const int nBlocks = 11;
    std::vector<int16_t> samples = devtest::Ramp(nBlock * nBlocks, 100);
    ASSERT_TRUE(io.Open(22050, 2 * nBlock, WAVE_DIR_OUT));
    int nFilled = 0;
    auto fill = [&](BYTE* p) {
        std::memcpy(p, &samples[nBlock * nFilled], 2 * nBlock);
        ++nFilled;
    };
    for (int i = 0; i < 4; ++i)
        fill(io.GetDataBuffer(i));
    pOwner->onBuffer = [&](const Notice& notice) {
        pOwner->bRequeue = nFilled < nBlocks;
        if (pOwner->bRequeue)
            fill(reinterpret_cast<BYTE*>(notice.lParam));
    };
    ASSERT_TRUE(io.Start()) << Error();
    // The last block comes back with nothing left to play: the run ends.
    ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_CLOSED));
    EXPECT_EQ(nBlocks, pOwner->Count(WAVE_NOTIFY_OUTPUT_DONE));
    EXPECT_EQ(zoqtest::SampleBytes(samples), zoqtest::ReadBytes(outFile));
    ZoqWaveStats stats;
    ZoqGetWaveStats(&stats);
    EXPECT_EQ(0u, stats.nUnderruns);
}

}  // namespace
