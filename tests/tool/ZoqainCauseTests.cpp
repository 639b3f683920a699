// Causes zoqain names for inputs the component cannot take or that hold
// nothing: a name beyond the component's 259 characters, a file without a
// sample.
#include <gtest/gtest.h>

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
    const std::string strCause =
        "zoqain: " + strFile + ": a name of " + std::to_string(strFile.size()) + " characters; the component takes at most 259\n";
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
