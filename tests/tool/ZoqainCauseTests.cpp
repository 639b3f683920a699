// Causes zoqain names for inputs the component cannot take or that hold
// nothing: a name beyond the component's 259 characters, a file without a
// sample.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "ToolRun.h"
#include "support/TestSupport.h"

using namespace zoqtool;

// A good file at a path longer than the component takes is refused with
// that cause, not as a file without a format.
TEST(InputCauses, ANameBeyondTheComponentsLimitIsNamed)
{
    zoqtest::TempDir dir;
    const std::filesystem::path folder = dir.Path() / std::string(200, 'd') / std::string(200, 'e');
    std::filesystem::create_directories(folder);
    const std::string strFile = (folder / "a.wav").string();
    zoqtest::WriteBytes(strFile, zoqtest::ReadBytes(SamplePath("speech-8k.wav")));
    const std::string strCause = "zoqain: " + strFile + ": a name of " + std::to_string(strFile.size()) +
                                 " characters; the component takes at most 259\n";
    for (const char* command : {"info", "blocks"}) {
        SCOPED_TRACE(command);
        const ToolResult result = RunZoqain({command, strFile});
        EXPECT_EQ(1, result.nStatus);
        EXPECT_EQ(0u, result.strErr.find(strCause)) << result.strErr;
    }
}

// A file that holds not one whole sample is read, with a warning that says so.
TEST(InputCauses, AFileWithoutSamplesIsWarned)
{
    zoqtest::TempDir dir;
    std::vector<uint8_t> oneByte = zoqtest::MakeWave(8000, 1, 16, {5});
    const std::string strFile = dir.File("one-byte.wav");
    zoqtest::WriteBytes(strFile, oneByte);
    const ToolResult result = RunZoqain({"blocks", strFile});
    EXPECT_EQ(0, result.nStatus);
    EXPECT_EQ("zoqain: " + strFile + ": warning: no sample data\n", result.strErr);
}

// A SPHERE header whose size is no place for the samples to start, or whose
// value is not of its type, is refused with that cause by every command that
// reads it; the same header with a sound size reads whole.
TEST(InputCauses, ASphereHeaderWithAnUnsoundSizeOrValueIsRefused)
{
    zoqtest::TempDir dir;
    const std::vector<uint8_t> sample = zoqtest::ReadBytes(SamplePath("speech-16k.sph"));
    const std::string strSample(sample.begin(), sample.end());
    const struct {
        const char* pszFrom;
        const char* pszTo;
        const char* pszCause;
    } cases[] = {
        {"   1024\n", "  -1024\n", "a SPHERE header whose size (-1024) is not a positive multiple of 1024"},
        {"   1024\n", "      1\n", "a SPHERE header whose size (1) is not a positive multiple of 1024"},
        {"   1024\n", "    abc\n", "a SPHERE header whose size field (\"    abc\") is not a number"},
        {"sample_rate -i 16000\n", "sample_rate -i 16k00\n",
         "a SPHERE header whose field sample_rate (\"16k00\") cannot be read as its type -i"},
        {"database_id -s5 TIMIT\n", "database_id -s7 TIMIT\n",
         "a SPHERE header whose field database_id (\"TIMIT\") cannot be read as its type -s7"},
    };
    const std::string strFile = dir.File("bad.sph");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszTo);
        std::string strText = strSample;
        strText.replace(strText.find(c.pszFrom), std::strlen(c.pszFrom), c.pszTo);
        zoqtest::WriteBytes(strFile, std::vector<uint8_t>(strText.begin(), strText.end()));
        const std::vector<std::vector<std::string>> commands = {{"info", strFile},
                                                                {"blocks", strFile},
                                                                {"convert", strFile, dir.File("out.wav")}};
        for (const auto& command : commands) {
            SCOPED_TRACE(command[0]);
            const ToolResult result = RunZoqain(command);
            EXPECT_EQ(1, result.nStatus);
            EXPECT_EQ("zoqain: " + strFile + ": " + c.pszCause +
                          "\nCZOQAudioInput::GetNumFileBytes(): m_TimitFile.OpenRead() failed.\n",
                      result.strErr);
            EXPECT_EQ("", result.strOut);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.wav")));
}

// The containers of WAVE audio that are not RIFF WAVE, as sox and ffmpeg
// write them, are refused by their names by every reading command.
TEST(InputCauses, OtherContainersAreNamed)
{
    if (!HaveProgram("sox") || !HaveProgram("ffmpeg"))
        GTEST_SKIP() << "sox or ffmpeg is missing";
    zoqtest::TempDir dir;
    const std::string strTone = " synth 0.1 sine 300";
    const struct {
        const char* pszName;
        std::string strMake;
        const char* pszCause;
    } cases[] = {
        {"x.w64", "sox -n -r 8000 -b 16 -t w64 \"$F\"" + strTone, "a Wave64 file"},
        {"rifx.wav", "sox -n -r 8000 -b 16 -B -t wav \"$F\"" + strTone, "a big-endian RIFX file"},
        {"rf64.wav", "ffmpeg -v error -f lavfi -i sine=d=0.1:r=8000 -c:a pcm_s16le -rf64 always -f wav \"$F\"",
         "an RF64 file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string strFile = dir.File(c.pszName);
        ASSERT_EQ(0, RunScript(c.strMake, {{"F", strFile}}).nStatus);
        for (const char* command : {"info", "blocks", "decode"}) {
            SCOPED_TRACE(command);
            std::vector<std::string> args = {command, strFile};
            if (std::string(command) == "decode")
                args.push_back(dir.File("out.wav"));
            const ToolResult result = RunZoqain(args);
            EXPECT_EQ(1, result.nStatus);
            EXPECT_EQ(0u, result.strErr.find("zoqain: " + strFile + ": " + c.pszCause + "\n")) << result.strErr;
        }
    }
}
