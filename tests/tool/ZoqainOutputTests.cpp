// What zoqain does to an output file that is already there: nothing, unless
// the run gets as far as its first samples; then the new file takes its place
// (a link's target, with its mode). Every output that cannot be written is
// named with the system's cause.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "ToolRun.h"
#include "support/TestSupport.h"

using namespace zoqtool;

namespace {

typedef std::vector<uint8_t> Bytes;
typedef std::vector<std::string> Names;

const Bytes kOld = {'k', 'e', 'e', 'p', '\n'};
const std::map<std::string, std::string> kVirtualCard = {{"ZOQAIN_WAVE_DRIVER", "virtual"},
                                                         {"ZOQAIN_VIRTUAL_PACE", "fast"}};
const std::map<std::string, std::string> kNoCard = {{"ZOQAIN_ALSA_DEVICE", "nosuchdevice"}};

// The shipped speech with its format record's block alignment or rate changed,
// which the component refuses at its start.
std::string AlteredSpeech(const zoqtest::TempDir& dir, size_t nAt, uint32_t nValue, size_t nBytes)
{
    Bytes file = zoqtest::ReadBytes(SamplePath("speech-8k.wav"));
    for (size_t i = 0; i < nBytes; ++i)
        file[nAt + i] = static_cast<uint8_t>(nValue >> (8 * i));
    const std::string strPath = dir.File("altered-" + std::to_string(nAt) + "-" + std::to_string(nValue) + ".wav");
    zoqtest::WriteBytes(strPath, file);
    return strPath;
}

mode_t ModeOf(const std::string& strPath)
{
    struct stat st;
    return stat(strPath.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// Runs that fail before their first sample leave OUT (or the file a link to
// it names) as it was, and nothing beside it.
TEST(OutputReplacement, ARunThatFailsBeforeItsFirstSampleLeavesTheFileAsItWas)
{
    zoqtest::TempDir dir;
    const std::string strBadAlign = AlteredSpeech(dir, 32, 4, 2);
    const std::string strNoRate = AlteredSpeech(dir, 24, 0, 4);
    const std::string strHugeRate = AlteredSpeech(dir, 24, 1000000000, 4);
    const std::string strOut = dir.File("take.wav");
    const std::string strLink = dir.File("take4.wav");
    const std::string strNotes = dir.File("notes.txt");
    ASSERT_EQ(0, symlink("notes.txt", strLink.c_str()));
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
    } cases[] = {
        {"record, no card", {"record", strOut, "--seconds", "2"}, kNoCard},
        {"record through a link, no card", {"record", strLink, "--seconds", "2"}, kNoCard},
        {"convert, block alignment 4", {"convert", strBadAlign, strOut}, {}},
        {"convert, rate 0", {"convert", strNoRate, strOut}, {}},
        {"convert, rate 10^9", {"convert", strHugeRate, strOut}, {}},
        {"convert through a link, block alignment 4", {"convert", strBadAlign, strLink}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zoqtest::WriteBytes(strOut, kOld);
        zoqtest::WriteBytes(strNotes, kOld);
        const Names before = zoqtest::FolderNames(dir.Path());
        const ToolResult result = RunZoqain(c.args, c.env);
        EXPECT_EQ(1, result.nStatus) << result.strErr;
        EXPECT_EQ(kOld, zoqtest::ReadBytes(strOut));
        EXPECT_EQ(kOld, zoqtest::ReadBytes(strNotes));
        EXPECT_TRUE(std::filesystem::is_symlink(strLink));
        EXPECT_EQ(before, zoqtest::FolderNames(dir.Path()));
    }
}

// A run that gets its samples replaces the file a link names, with that
// file's mode; the link stays.
TEST(OutputReplacement, ASuccessfulRunReplacesTheLinkedFileAndKeepsItsMode)
{
    zoqtest::TempDir dir;
    const std::string strLink = dir.File("out.wav");
    const std::string strTarget = dir.File("kept.wav");
    for (const char* command : {"convert", "record"}) {
        SCOPED_TRACE(command);
        zoqtest::WriteBytes(strTarget, kOld);
        std::filesystem::remove(strLink);
        ASSERT_EQ(0, symlink("kept.wav", strLink.c_str()));
        ASSERT_EQ(0, chmod(strTarget.c_str(), 0604));
        const std::vector<std::string> args =
            std::string(command) == "convert"
                ? std::vector<std::string>{"convert", SamplePath("speech-8k.wav"), strLink}
                : std::vector<std::string>{"record", strLink, "--seconds", "0.5"};
        const ToolResult result = RunZoqain(args, kVirtualCard);
        EXPECT_EQ(0, result.nStatus) << result.strErr;
        EXPECT_TRUE(std::filesystem::is_symlink(strLink));
        EXPECT_EQ(0604u, ModeOf(strTarget));
        EXPECT_EQ(0, RunZoqain({"info", strTarget}).nStatus);
        EXPECT_EQ((Names{"kept.wav", "out.wav"}), zoqtest::FolderNames(dir.Path()));
    }
}

// Outputs that cannot be written, each with the system's cause, for convert
// and record alike; nothing is left behind.
TEST(OutputReplacement, EveryOutputThatCannotBeWrittenIsNamedWithItsCause)
{
    zoqtest::TempDir dir;
    std::filesystem::create_directory(dir.File("adir"));
    const std::string strTooLong = dir.File("") + std::string(300 - dir.File("").size(), 'x') + ".wav";
    struct Case {
        std::string strOut;
        std::string strCause;
    };
    std::vector<Case> cases = {
        {"/nonexistent/x.wav", "No such file or directory"},
        {dir.File("adir"), "Is a directory"},
        {strTooLong, "a name of 304 characters; the component takes at most 259"},
    };
    zoqtest::SmallDisk full, readOnly;
    if (full.Mounted() && readOnly.Mounted()) {
        zoqtest::WriteBytes(full.File("out.wav"), kOld);
        full.Fill();
        cases.push_back({full.File("out.wav"), "No space left on device"});
        ASSERT_EQ(0, mount(nullptr, readOnly.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr));
        cases.push_back({readOnly.File("out.wav"), "Read-only file system"});
    } else {
        std::cout << "small filesystems need root: the full and read-only cases are skipped\n";
    }
    for (const Case& c : cases) {
        for (const char* command : {"convert", "record"}) {
            SCOPED_TRACE(std::string(command) + " " + c.strOut);
            const std::vector<std::string> args =
                std::string(command) == "convert"
                    ? std::vector<std::string>{"convert", SamplePath("speech-8k.wav"), c.strOut}
                    : std::vector<std::string>{"record", c.strOut, "--seconds", "0.5"};
            const ToolResult result = RunZoqain(args, kVirtualCard);
            EXPECT_EQ(1, result.nStatus);
            EXPECT_EQ(0u, result.strErr.find("zoqain: " + c.strOut + ": " + c.strCause + "\n")) << result.strErr;
        }
    }
    EXPECT_EQ((Names{"adir"}), zoqtest::FolderNames(dir.Path()));
    if (full.Mounted()) {
        EXPECT_EQ(kOld, zoqtest::ReadBytes(full.File("out.wav")));
        EXPECT_EQ((Names{"filler", "out.wav"}), zoqtest::FolderNames(full.Path()));
    }
}

// blocks' --raw and --svg take their places only when the run succeeds: a
// read that fails in the middle leaves the files that were there, and no part.
TEST(OutputReplacement, RawAndSvgOfAFailedRunLeaveNothing)
{
    zoqtest::TempDir dir;
    const std::string strRaw = dir.File("blocks.f32"), strSvg = dir.File("blocks.svg");
    const std::vector<std::string> args = {"blocks", SamplePath("speech-8k.wav"), "--raw", strRaw, "--svg", strSvg};
    for (bool bExisting : {true, false}) {
        SCOPED_TRACE(bExisting ? "files there before" : "no files before");
        if (bExisting) {
            zoqtest::WriteBytes(strRaw, kOld);
            zoqtest::WriteBytes(strSvg, kOld);
        }
        const Names before = zoqtest::FolderNames(dir.Path());
        const ToolResult result = RunZoqain(args, WithFaults("mmioRead:40"));
        EXPECT_EQ(1, result.nStatus);
        EXPECT_EQ(before, zoqtest::FolderNames(dir.Path()));
        if (bExisting) {
            EXPECT_EQ(kOld, zoqtest::ReadBytes(strRaw));
            EXPECT_EQ(kOld, zoqtest::ReadBytes(strSvg));
        }
        std::filesystem::remove(strRaw);
        std::filesystem::remove(strSvg);
    }
    const ToolResult good = RunZoqain(args);
    EXPECT_EQ(0, good.nStatus) << good.strErr;
    EXPECT_EQ((Names{"blocks.f32", "blocks.svg"}), zoqtest::FolderNames(dir.Path()));
}

// The virtual speaker's file on a full disk: the card fails for good, and
// play exits with 1 and the cause.
TEST(OutputReplacement, TheVirtualSpeakerOnAFullDiskFailsThePlay)
{
    zoqtest::SmallDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "a small filesystem needs root";
    std::map<std::string, std::string> env = kVirtualCard;
    env["ZOQAIN_VIRTUAL_OUTPUT"] = disk.File("o.wav");
    const ToolResult result = RunZoqain({"play", SamplePath("speech-8k.wav")}, env);
    EXPECT_EQ(1, result.nStatus);
    EXPECT_NE(std::string::npos, result.strErr.find("virtual card: cannot write output file " + disk.File("o.wav") +
                                                    ": No space left on device"))
        << result.strErr;
}

// A recording that reaches the WAVE file's size limit (here the refusal of
// the tenth write, a block of the first few) ends there whole, with its
// summary of the blocks it holds, and says why.
TEST(OutputReplacement, ARecordingAtTheSizeLimitEndsWithItsSummary)
{
    zoqtest::TempDir dir;
    const std::string strOut = dir.File("long.wav");
    const ToolResult result =
        RunZoqain({"record", strOut}, WithFaults("mmioWrite:10:" + std::to_string(EOVERFLOW), kVirtualCard));
    EXPECT_EQ(1, result.nStatus);
    unsigned nBlocks = 0;
    ASSERT_EQ(1, std::sscanf(result.strOut.c_str(), "blocks: %u,", &nBlocks)) << result.strOut;
    EXPECT_GT(nBlocks, 0u);
    EXPECT_LT(nBlocks, 9u);
    EXPECT_EQ("zoqain: " + strOut + ": the WAVE file's limit of 2 GiB is reached; the recording ends there\n",
              result.strErr);
    EXPECT_EQ(46u + nBlocks * 320, zoqtest::ReadBytes(strOut).size());
    EXPECT_EQ(0, RunZoqain({"info", strOut}).nStatus);
}
