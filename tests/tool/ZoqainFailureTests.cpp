// zoqain when things go wrong: a recording whose writes fail, a run killed
// or hung up on, a read error in the middle of a file. Every such run says
// what failed, exits with 1, and leaves a file that holds what reached it.
#include <gtest/gtest.h>

#include "ReferenceBlocks.h"
#include "ToolRun.h"
#include "support/TestSupport.h"

using namespace zoqtool;

namespace {

const std::map<std::string, std::string> kVirtualCard = {{"ZOQAIN_WAVE_DRIVER", "virtual"},
                                                          {"ZOQAIN_VIRTUAL_PACE", "fast"}};

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t nAt)
{
    return bytes[nAt] | bytes[nAt + 1] << 8 | bytes[nAt + 2] << 16 | static_cast<uint32_t>(bytes[nAt + 3]) << 24;
}

// A recording whose RIFF and data sizes describe exactly the bytes it holds.
void ExpectSizesMatch(const std::vector<uint8_t>& file)
{
    ASSERT_GE(file.size(), 46u);
    EXPECT_EQ(file.size() - 8, U32At(file, 4));
    EXPECT_EQ(file.size() - 46, U32At(file, 42));
}

// The first n samples of the shipped 8000 Hz speech in a file of their own.
std::string SpeechFile(const zoqtest::TempDir& dir, size_t nSamples)
{
    const std::vector<int16_t> speech = ReadWave16(SamplePath("speech-8k.wav")).samples;
    const std::string strPath = dir.File("speech-" + std::to_string(nSamples) + ".wav");
    zoqtest::WriteBytes(strPath, zoqtest::MakeWave16(8000, {speech.begin(), speech.begin() + nSamples}));
    return strPath;
}

}  // namespace

// A full device, a disk limit in the middle or at the start of the file, and a
// size patch that fails at the end: each is an error, and what reached the
// file is kept with sizes that match it.
TEST(FailedWrites, EveryLostWriteExitsWithOneAndKeepsWhatReachedTheFile)
{
    zoqtest::TempDir dir;
    const std::string strHalf = SpeechFile(dir, 4000), strSecond = SpeechFile(dir, 8000);
    const std::string strOut = dir.File("out.wav");
    struct Case {
        const char* name;
        std::string strScript;
        std::map<std::string, std::string> env;
        bool bFileKept;
    };
    const std::string strLimit = "trap '' XFSZ; ulimit -f ";
    const Case cases[] = {
        {"convert to /dev/full", "exec \"$ZOQAIN\" convert " + ShellQuoted(strHalf) + " /dev/full", {}, false},
        {"record to /dev/full", "exec \"$ZOQAIN\" record /dev/full --seconds 0.5", kVirtualCard, false},
        {"8 KB left", strLimit + "16; exec \"$ZOQAIN\" convert " + ShellQuoted(strSecond) + " " + ShellQuoted(strOut),
         {}, true},
        // The limit holds for the error text too: room for it, not for a block.
        {"512 bytes left", strLimit + "1; exec \"$ZOQAIN\" convert " + ShellQuoted(strSecond) + " " + ShellQuoted(strOut),
         {}, true},
        {"size patch fails at the end", "exec \"$ZOQAIN\" record " + ShellQuoted(strOut) + " --seconds 2",
         WithFaults("mmioAscend:2", kVirtualCard), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(strOut);
        const ToolResult result = RunScript(c.strScript, c.env);
        EXPECT_EQ(1, result.nStatus) << result.strOut << result.strErr;
        EXPECT_NE(std::string::npos, result.strErr.find("m_WaveFile.")) << result.strErr;
        EXPECT_EQ(std::string::npos, result.strOut.find("written:")) << result.strOut;
        EXPECT_EQ(c.bFileKept, std::filesystem::exists(strOut));
        if (c.bFileKept)
            ExpectSizesMatch(zoqtest::ReadBytes(strOut));
    }
    // The patch that failed at the end is made from the file's length: all two seconds are there.
    EXPECT_EQ(16000u, ReadWave16(strOut).samples.size());
}
