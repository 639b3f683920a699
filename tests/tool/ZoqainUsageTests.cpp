// zoqain's command line: usage errors exit with 2, help with 0.
#include <gtest/gtest.h>

#include "ToolRun.h"

using namespace zoqtool;

namespace {

// Each row pairs an argument list with a fragment that the error output must contain. Fragments
// match as substrings, so "--ms needs a whole number" passes whatever bounds follow it, while the
// row for 0 also fixes the lower bound of 1.
TEST(Usage, MistakesExitWithTwoAndSayWhat)
{
    const std::string strSample = SamplePath("speech-8k.wav");
    // 99999999999 is made of digits alone but lies above 4294967295, the largest 32-bit value, so
    // that row tests the range and not the syntax. The word nan is one that strtod accepts, so it
    // takes a separate check to turn it away.
    const struct {
        std::vector<std::string> args;
        const char* pszSays;
    } cases[] = {
        {{}, "Usage: zoqain"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"blocks"}, "missing operand"},
        {{"blocks", strSample, strSample}, "unexpected operand"},
        {{"blocks", strSample, "--ms"}, "'--ms' needs a value"},
        {{"blocks", strSample, "--ms", "abc"}, "--ms needs a whole number"},
        {{"blocks", strSample, "--ms", "0"}, "--ms needs a whole number from 1"},
        {{"blocks", strSample, "--ms=-5"}, "--ms needs a whole number"},
        {{"blocks", strSample, "--offset", "99999999999"}, "--offset needs a whole number"},
        {{"blocks", strSample, "--loud"}, "unknown option '--loud'"},
        {{"blocks", strSample, "-x"}, "unknown option '-x'"},
        {{"blocks", strSample, "--csv=yes"}, "takes no value"},
        {{"convert", strSample}, "missing operand"},
        {{"info"}, "missing operand"},
        {{"devices", "extra"}, "unexpected operand"},
        {{"listen", "--seconds", "0"}, "--seconds needs a number of seconds"},
        {{"listen", "--seconds", "nan"}, "--seconds needs a number of seconds"},
        {{"record"}, "missing operand"},
        {{"record", "out.wav", "--rate", "fast"}, "--rate needs a whole number"},
        {{"play"}, "missing operand"},
    };
    for (const auto& c : cases) {
        const ToolResult result = RunZoqain(c.args);
        // Joins the arguments to name the failing row in the messages; it stays empty for the row
        // without arguments.
        std::string strLine;
        for (const std::string& strArg : c.args)
            strLine += strArg + " ";
        EXPECT_EQ(2, result.nStatus) << strLine;
        EXPECT_NE(std::string::npos, result.strErr.find(c.pszSays)) << strLine << "\n" << result.strErr;
        EXPECT_TRUE(result.strOut.empty()) << strLine;
    }
}

TEST(Usage, HelpExplainsEveryCommandAndOption)
{
    const ToolResult overview = RunZoqain({"--help"});
    EXPECT_EQ(0, overview.nStatus);
    const struct {
        const char* pszCommand;
        std::vector<const char*> options;
    } commands[] = {
        {"blocks", {"--ms", "--offset", "--count", "--csv", "--raw", "--svg"}},
        {"convert", {"--ms"}},
        {"info", {"--csv", "file,type,rate,data_bytes,bytes_per_sample,seconds"}},
        {"devices", {}},
        {"listen", {"--rate", "--ms", "--seconds"}},
        {"record", {"--rate", "--ms", "--seconds"}},
        {"play", {"--ms"}},
    };
    for (const auto& c : commands) {
        // The spaces around the name make this match a listed command as a separate word, not
        // letters inside another word.
        EXPECT_NE(std::string::npos, overview.strOut.find(std::string("  ") + c.pszCommand + " ")) << c.pszCommand;
        // No operands are given, though blocks, for one, needs one: a request for help has to win
        // over the operand count.
        const ToolResult help = RunZoqain({c.pszCommand, "--help"});
        EXPECT_EQ(0, help.nStatus) << c.pszCommand;
        // Position 0 means the output begins with the usage line, with nothing printed ahead of
        // it.
        EXPECT_EQ(0u, help.strOut.find(std::string("Usage: zoqain ") + c.pszCommand)) << help.strOut;
        for (const char* pszOption : c.options)
            EXPECT_NE(std::string::npos, help.strOut.find(pszOption)) << c.pszCommand << " " << pszOption;
    }
}

TEST(Usage, VersionIsTheProgramsAndTheComponentsOwn)
{
    for (const char* pszOption : {"--version", "-V"}) {
        const ToolResult result = RunZoqain({pszOption});
        EXPECT_EQ(0, result.nStatus) << pszOption;
        // The whole output is compared, so an extra line or a missing final newline fails.
        EXPECT_EQ(std::string("zoqain ") + ZOQAIN_VERSION + "\nZOQAin32 component: Version 1.560  09/23/1998\n",
                  result.strOut)
            << pszOption;
    }
}

}  // namespace
