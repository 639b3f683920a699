// zoqain through the real ALSA driver without a sound card: ALSA's file
// plugin over its null device captures from a raw file and plays into one;
// a plugin that writes into /dev/full is a card that fails mid-stream.
#include <gtest/gtest.h>

#include <fstream>

#include "ReferenceBlocks.h"
#include "ToolRun.h"
#include "support/TestSupport.h"

using namespace zoqtool;

namespace {

// Each test gets a fresh temporary folder in which SetUp writes the sample speech as headerless
// 16-bit data and an ALSA configuration with two devices. Alsa() turns a device name into the
// environment that points a zoqain run at that configuration, so the machine's own sound setup
// plays no part. The tests then run the tool and check its status, its messages and the file it
// wrote against speech.
class ZoqainAlsa : public ::testing::Test {
protected:
    void SetUp() override
    {
        speech = ReadWave16(SamplePath("speech-8k.wav")).samples;
        zoqtest::WriteBytes(dir.File("in.raw"), zoqtest::SampleBytes(speech));
        // The stream closes when SetUp returns, which flushes the configuration to disk before a
        // test starts zoqain.
        std::ofstream conf(dir.File("asound.conf"));
        conf << "pcm.zoqtool {\n  type file\n  slave.pcm { type null }\n  format raw\n  file \"" << dir.File("out.raw")
             << "\"\n  infile \"" << dir.File("in.raw") << "\"\n}\n"
             << "pcm.zoqfull {\n  type file\n  slave.pcm { type null }\n  format raw\n  file \"/dev/full\"\n}\n";
    }

    std::map<std::string, std::string> Alsa(const char* pszDevice) const
    {
        return {{"ALSA_CONFIG_PATH", dir.File("asound.conf")},
                {"ZOQAIN_WAVE_DRIVER", "alsa"},
                {"ZOQAIN_ALSA_DEVICE", pszDevice}};
    }

    zoqtest::TempDir dir;
    std::vector<int16_t> speech;
};

TEST_F(ZoqainAlsa, PlayHandsTheFilesSamplesToTheCard)
{
    const ToolResult result = RunZoqain({"play", SamplePath("speech-8k.wav")}, Alsa("zoqtool"));
    ASSERT_EQ(0, result.nStatus) << result.strErr;
    EXPECT_NE(std::string::npos, result.strOut.find("stopped: end of data")) << result.strOut;
    const std::vector<uint8_t> bytes = zoqtest::ReadBytes(dir.File("out.raw"));
    const std::vector<uint8_t> expected = zoqtest::SampleBytes(speech);
    // Playback may run past the speech, so the size is only a lower bound; it also keeps the
    // comparison below inside bytes.
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
    // Then the zeros of the last block's padding and of the buffers behind it.
    EXPECT_TRUE(std::all_of(bytes.begin() + expected.size(), bytes.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(ZoqainAlsa, RecordKeepsTheMeanRemovedBlocksOfWhatWasCaptured)
{
    const ToolResult result = RunZoqain({"record", dir.File("take.wav"), "--seconds", "1"}, Alsa("zoqtool"));
    ASSERT_EQ(0, result.nStatus) << result.strErr;
    // One second at 8000 Hz is 8000 samples, and 8000 / 160 gives the 50 blocks. Comparing with 0
    // requires the summary to open the output.
    EXPECT_EQ(0u, result.strOut.find("blocks: 50, seconds: 1.000, overruns: 0")) << result.strOut;
    const std::vector<int16_t> first(speech.begin(), speech.begin() + 8000);
    EXPECT_EQ(TruncatedSamples(MeanRemovedBlocks(first, 160)), ReadWave16(dir.File("take.wav")).samples);
}

TEST_F(ZoqainAlsa, ACardThatFailsMidStreamEndsTheRunWithItsError)
{
    const ToolResult result = RunZoqain({"play", SamplePath("speech-8k.wav")}, Alsa("zoqfull"));
    // Writes to /dev/full fail as on a full disk, so this run cannot reach a normal end.
    EXPECT_EQ(1, result.nStatus) << result.strOut;
    EXPECT_NE(std::string::npos, result.strErr.find("zoqfull")) << result.strErr;
}

TEST_F(ZoqainAlsa, DevicesOpenAtEveryRate)
{
    const ToolResult result = RunZoqain({"devices"}, Alsa("zoqtool"));
    ASSERT_EQ(0, result.nStatus) << result.strErr;
    EXPECT_NE(std::string::npos, result.strOut.find("driver: alsa\ndevice: zoqtool\n")) << result.strOut;
    // The leading space keeps " 8000 Hz" from matching inside a longer rate such as "48000 Hz".
    for (const char* pszRate : {" 8000 Hz", "11025 Hz", "22050 Hz"})
        EXPECT_NE(std::string::npos, result.strOut.find(std::string(pszRate) + ": input yes, output yes"))
            << result.strOut;
}

}  // namespace
