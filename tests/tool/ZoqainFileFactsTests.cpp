// zoqain on the files people have: made here with sox and Python's wave
// module, each reported by "info" with its channels and encoding and how it
// is read, refused by "blocks", "convert" and "play" when it would be read wrongly,
// and read as far as it goes, with a warning, when it is shorter than its
// header says.
#include <gtest/gtest.h>

#include <filesystem>

#include "ToolRun.h"
#include "support/TestSupport.h"

using namespace zoqtool;

namespace {

// A full path, so that another python3 found earlier in PATH is not taken. HaveProgram and the
// shell commands both use it.
const char kPython[] = "/usr/bin/python3";

// Python's wave module writing FRAMES frames of CHANNELS channels of WIDTH bytes to $F.
std::string PythonWave(int nChannels, int nWidth, int nRate, int nFrames)
{
    // The script stands in single quotes for the shell. The sequence around $F closes them, lets
    // the shell expand the path in double quotes and opens them again, so the path ends up inside
    // a Python string and must hold no quotation mark or backslash. The data is all zeros: 2
    // channels of 2 bytes and 4000 frames give 16000 bytes.
    return std::string(kPython) + " -c 'import wave\nw = wave.open(\"'\"$F\"'\", \"wb\")\nw.setnchannels(" +
           std::to_string(nChannels) + ")\nw.setsampwidth(" + std::to_string(nWidth) + ")\nw.setframerate(" +
           std::to_string(nRate) + ")\nw.writeframes(bytes(" + std::to_string(nChannels * nWidth * nFrames) +
           "))\nw.close()'";
}

// Python writing to $F a mono 16-bit WAVE file of 32000 data bytes whose
// format chunk at 16000 Hz of CHANNELS is followed by a second one of
// CHANNELS2 at RATE2, before the data or after it.
std::string PythonTwoFormats(int nChannels, int nChannels2, int nRate2, bool bAfterData)
{
    // Each text is a call of the Python function f defined in the script below, which builds one
    // whole format chunk.
    const std::string strSecond = "f(" + std::to_string(nChannels2) + ", " + std::to_string(nRate2) + ")";
    const std::string strFirst = "f(" + std::to_string(nChannels) + ", 16000)";
    // f packs a 16-byte PCM format chunk and works out the rate in bytes and the frame size, so
    // each chunk agrees with itself: 2 channels at 16000 Hz give 64000 bytes per second and 4
    // bytes per frame. The two chunks can contradict only each other. The path comes in as an
    // argument here, outside the quoted script.
    return std::string(kPython) +
           " -c 'import struct, sys\n"
           "def f(c, r): return b\"fmt \" + struct.pack(\"<IHHIIHH\", 16, 1, c, r, 2 * c * r, 2 * c, 16)\n"
           "d = b\"data\" + struct.pack(\"<I\", 32000) + bytes(32000)\n"
           "b = b\"WAVE\" + " +
           strFirst + (bAfterData ? " + d + " + strSecond : " + " + strSecond + " + d") +
           "\n"
           "open(sys.argv[1], \"wb\").write(b\"RIFF\" + struct.pack(\"<I\", len(b)) + b)' \"$F\"";
}

// The same words stand in the refusal of the reading commands and, in parentheses, in the line
// that info prints.
const char kChooseAChannel[] = "2 channels; choose one with --channel N (Python: channel=N)";
const char kContradiction[] = "a header that contradicts itself: a second format chunk says otherwise than the first";

// The two texts that may be empty steer the second test: a refusal ends the checks for that
// command, so pszWarning counts only where pszRefusal is "". pszInfo is compared as a beginning,
// so a case may stop early, as the IMA ADPCM one does after the rate.
struct FileCase {
    const char* pszName;
    std::string strMake;  // shell commands that write $F from $SRC
    const char* pszInfo;  // what "info" says after the file's name
    const char* pszRefusal;  // why blocks, convert and play refuse it, or ""
    const char* pszWarning;  // what blocks warns of, or ""
};

// The list is built while the tests are registered, before any fixture has a folder. So the
// commands name $SRC and $F, and SetUp supplies the values when it runs them.
std::vector<FileCase> Cases()
{
    // The sizes follow from the 61663 samples of the source: 24 bits take 3 bytes each and give
    // 184989, 32-bit floats give 246652. For cut files the time follows what is held, not what is
    // stated: 7000 bytes are 3500 samples or 0.438 s at 8000 Hz. The SPHERE file is cut to 21024
    // bytes, a header of 1024 and 20000 of data.
    return {
        {"sox_stereo", "sox \"$SRC\" -c 2 \"$F\"",
         ": WAVE, 16-bit PCM, 2 channels, 8000 Hz, 246652 data bytes, 2 bytes per sample, 7.708 s, "
         "61663 samples (refused: 2 channels; choose one with --channel N (Python: channel=N))",
         kChooseAChannel, ""},
        // Read by position, its rate and sizes would come from other fields.
        {"sox_sphere", "sox \"$SRC\" -t sph \"$F\"",
         ": TIMIT, 16-bit PCM, 1 channel, 8000 Hz, 123326 data bytes, 2 bytes per sample, 7.708 s, "
         "61663 samples (fields read by name)",
         "", ""},
        {"sox_ima_adpcm", "sox \"$SRC\" -e ima-adpcm \"$F\"", ": WAVE, IMA ADPCM, 1 channel, 8000 Hz,",
         "IMA ADPCM, not a coding that is read", ""},
        // Read, each saying how.
        {"sox_u_law", "sox \"$SRC\" -e u-law \"$F\"",
         ": WAVE, u-law, 1 channel, 8000 Hz, 61663 data bytes, 1 bytes per sample, 7.708 s, 61663 samples (u-law, expanded to "
         "16-bit)\n",
         "", ""},
        {"sox_a_law", "sox \"$SRC\" -e a-law \"$F\"",
         ": WAVE, A-law, 1 channel, 8000 Hz, 61663 data bytes, 1 bytes per sample, 7.708 s, 61663 samples (A-law, expanded to "
         "16-bit)\n",
         "", ""},
        {"sox_8_bit", "sox \"$SRC\" -b 8 \"$F\"",
         ": WAVE, 8-bit PCM, 1 channel, 8000 Hz, 61663 data bytes, 1 bytes per sample, 7.708 s, 61663 samples (8-bit PCM, scaled "
         "to 16-bit)\n",
         "", ""},
        {"sox_24_bit", "sox \"$SRC\" -b 24 \"$F\"",
         ": WAVE, 24-bit PCM, 1 channel, 8000 Hz, 184989 data bytes, 3 bytes per sample, 7.708 s, 61663 samples (24-bit PCM, read "
         "on the 16-bit scale)\n",
         "", ""},
        {"sox_float", "sox \"$SRC\" -e floating-point -b 32 \"$F\"",
         ": WAVE, 32-bit float, 1 channel, 8000 Hz, 246652 data bytes, 4 bytes per sample, 7.708 s, 61663 samples (32-bit float, "
         "read on the 16-bit scale)\n",
         "", ""},
        {"python_stereo", PythonWave(2, 2, 8000, 4000),
         ": WAVE, 16-bit PCM, 2 channels, 8000 Hz, 16000 data bytes, 2 bytes per sample, 0.500 s, 4000 samples (refused: 2 "
         "channels; choose one with --channel N (Python: channel=N))",
         kChooseAChannel, ""},
        {"python_8_bit", PythonWave(1, 1, 8000, 4000), ": WAVE, 8-bit PCM, 1 channel, 8000 Hz, 4000 data bytes", "",
         ""},
        {"python_mono", PythonWave(1, 2, 8000, 4000),
         ": WAVE, 16-bit PCM, 1 channel, 8000 Hz, 8000 data bytes, 2 bytes per sample, 0.500 s, 4000 samples\n", "",
         ""},
        {"python_truncated", PythonWave(1, 2, 8000, 4000) + " && truncate -s -1000 \"$F\"",
         ": WAVE, 16-bit PCM, 1 channel, 8000 Hz, 8000 data bytes, 2 bytes per sample, 0.438 s, 3500 samples (truncated: the "
         "header says 8000 data bytes, the file holds 7000)\n",
         "", "warning: truncated: the header says 8000 data bytes, the file holds 7000; reading 7000 bytes"},
        // The WAVE reader reads with the first format chunk: 2 channels, or 16000 Hz.
        {"python_two_formats_of_channels", PythonTwoFormats(2, 1, 16000, false),
         ": WAVE, 16-bit PCM, 2 channels, 16000 Hz, 32000 data bytes, 2 bytes per sample, 0.500 s, 8000 samples (refused: a header "
         "that contradicts itself: a second format chunk says otherwise than the first)\n",
         kContradiction, ""},
        {"python_two_formats_of_rates", PythonTwoFormats(1, 1, 8000, true),
         ": WAVE, 16-bit PCM, 1 channel, 16000 Hz, 32000 data bytes, 2 bytes per sample, 1.000 s, 16000 samples (refused: a header "
         "that contradicts itself: a second format chunk says otherwise than the first)\n",
         kContradiction, ""},
        {"sox_sphere_truncated", "cp \"$ZOQ_SAMPLES/speech-16k.sph\" \"$F\" && truncate -s 21024 \"$F\"",
         ": TIMIT, 16-bit PCM, 1 channel, 16000 Hz, 246652 data bytes, 2 bytes per sample, 0.625 s, 10000 samples (truncated: the "
         "header says 246652 data bytes, the file holds 20000)\n",
         "", "warning: truncated: the header says 246652 data bytes, the file holds 20000; reading 20000 bytes"},
    };
}

class ZoqainFiles : public ::testing::TestWithParam<FileCase> {
protected:
    // gtest does not run the test body after a skip or a fatal failure in here, so the tests can
    // count on the file being there.
    void SetUp() override
    {
        if (!HaveProgram("sox") || !HaveProgram(kPython))
            GTEST_SKIP() << "sox or Python is missing";
        // sox picks the format from this ending unless -t says otherwise. The SPHERE files get the
        // ending .wav too, so zoqain has to know them by their content.
        m_strFile = m_dir.File(std::string(GetParam().pszName) + ".wav");
        // SamplePath("") gives the folder of the samples, for the case that copies another file
        // than $SRC.
        const ToolResult made =
            RunScript(GetParam().strMake,
                      {{"SRC", SamplePath("speech-8k.wav")}, {"F", m_strFile}, {"ZOQ_SAMPLES", SamplePath("")}});
        ASSERT_EQ(0, made.nStatus) << made.strErr;
    }

    // gtest makes a new fixture object for each test, so a case's file is made afresh for both
    // tests and nothing is passed from one to the other.
    zoqtest::TempDir m_dir;
    std::string m_strFile;
};

TEST_P(ZoqainFiles, InfoTellsWhatTheFileHoldsWithStatusZero)
{
    const ToolResult result = RunZoqain({"info", m_strFile});
    // Here info differs from the reading commands: a file they refuse is still status 0, and a
    // truncation stands in the line itself, with nothing on standard error.
    EXPECT_EQ(0, result.nStatus) << result.strErr;
    EXPECT_EQ(0u, result.strOut.find(m_strFile + GetParam().pszInfo)) << result.strOut;
    EXPECT_EQ("", result.strErr);
}

TEST_P(ZoqainFiles, ReadingCommandsRefuseWhatTheyWouldReadWrongly)
{
    const FileCase& c = GetParam();
    const std::string strOut = m_dir.File("out.wav");
    const std::map<std::string, std::string> card = {{"ZOQAIN_WAVE_DRIVER", "virtual"},
                                                     {"ZOQAIN_VIRTUAL_PACE", "fast"}};
    const std::vector<std::vector<std::string>> commands = {{"blocks", m_strFile, "--summary"},
                                                            {"convert", m_strFile, strOut},
                                                            {"play", m_strFile}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        const ToolResult result = RunZoqain(command, card);
        // An empty text marks a file that is to be read. For the others blocks, convert and play
        // must all give the same single line, without any text from the component.
        if (*c.pszRefusal != '\0') {
            EXPECT_EQ(1, result.nStatus);
            EXPECT_EQ("zoqain: " + m_strFile + ": " + c.pszRefusal + "\n", result.strErr);
            EXPECT_EQ("", result.strOut);
            EXPECT_FALSE(std::filesystem::exists(strOut)) << "nothing is written for a refused file";
            continue;
        }
        EXPECT_EQ(0, result.nStatus) << result.strErr;
        // Without an expected warning, standard error must be empty, so an unexpected one fails as
        // well.
        if (*c.pszWarning == '\0')
            EXPECT_EQ("", result.strErr);
        else
            EXPECT_EQ("zoqain: " + m_strFile + ": " + c.pszWarning + "\n", result.strErr);
    }
}

INSTANTIATE_TEST_SUITE_P(MadeBySoxAndPython, ZoqainFiles, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                             // The names become part of the test names, where gtest takes only
                             // letters, digits and underscores and wants no name twice.
                             return std::string(info.param.pszName);
                         });

TEST(ZoqainConvert, ATruncatedFileGivesExactlyTheSamplesItHolds)
{
    zoqtest::TempDir dir;
    std::vector<int16_t> samples(4000);
    // The values run from -1000 to 999 in steps of 37 and wrap around: sample 0 is -1000 and
    // sample 54 is 998, then sample 55 starts again at -965.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>((i * 37) % 2000 - 1000);
    std::vector<uint8_t> bytes = zoqtest::MakeWave16(8000, samples);
    // The header still states 4000 samples, or 8000 bytes. 6998 bytes remain, which are 3499 whole
    // samples.
    bytes.resize(bytes.size() - 1002);  // 501 samples short of the header's count
    zoqtest::WriteBytes(dir.File("cut.wav"), bytes);
    const ToolResult result = RunZoqain({"convert", dir.File("cut.wav"), dir.File("out.wav")});
    ASSERT_EQ(0, result.nStatus) << result.strErr;
    EXPECT_NE(std::string::npos, result.strErr.find("the header says 8000 data bytes, the file holds 6998"));
    // The file written by convert has 46 bytes before its data, so 46 + 6998 = 7044 in all.
    // Padding up to the stated length would give 8046.
    EXPECT_EQ(46u + 2 * 3499, zoqtest::ReadBytes(dir.File("out.wav")).size());
    // 3499 samples at 8000 Hz are 0.437375 s, printed as 0.437. As 3499 is no multiple of 22, the
    // count of blocks takes in one that is not as long as the others.
    EXPECT_EQ("blocks: 22, seconds: 0.437, written: " + dir.File("out.wav") + "\n", result.strOut);
}

}  // namespace
