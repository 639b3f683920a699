// How zoqain fails: every cause named in one style ("zoqain: FILE: cause",
// then the component's text), outputs checked before any work, odd or huge
// byte ranges refused, standard output that cannot be written, signals, and
// the sound card settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "ReferenceBlocks.h"
#include "ToolRun.h"
#include "support/ShortenEncoder.h"
#include "support/TestSupport.h"

using namespace zoqtool;

namespace {

// The component's own text for a file whose type it cannot tell. It comes as the second line on
// standard error, after the "zoqain: FILE: cause" line, and the tests compare the two together.
const char kDetectFailed[] = "CZOQAudioInput::GetNumFileBytes(): DetectFileType() failed.";

// Environment for a run without a sound card. RunZoqain takes the map, and a test may change
// entries before passing it on, as the pace and rate checks in the last test do.
std::map<std::string, std::string> VirtualCard(const std::string& strInput = "")
{
    std::map<std::string, std::string> env = {{"ZOQAIN_WAVE_DRIVER", "virtual"}, {"ZOQAIN_VIRTUAL_PACE", "fast"}};
    // With no input named, the variable stays out of the map altogether rather than being set to
    // an empty text.
    if (!strInput.empty())
        env["ZOQAIN_VIRTUAL_INPUT"] = strInput;
    return env;
}

// A 16 kHz mono WAVE file stating nDataBytes of data and holding them as a
// sparse file, so that a long input costs no disk.
std::string SparseWave(const zoqtest::TempDir& dir, uint32_t nDataBytes, uint64_t nHeld)
{
    // With no samples the result is a header alone, so its size is also where the data begins.
    std::vector<uint8_t> header = zoqtest::MakeWave16(16000, {});
    // The data chunk's size stands at offset 40 when the format chunk has 16 bytes, and WAVE
    // stores it low byte first. 0x7FFFFFFE becomes FE FF FF 7F. Only this field is patched.
    header[40] = static_cast<uint8_t>(nDataBytes);
    header[41] = static_cast<uint8_t>(nDataBytes >> 8);
    header[42] = static_cast<uint8_t>(nDataBytes >> 16);
    header[43] = static_cast<uint8_t>(nDataBytes >> 24);
    const std::string strPath = dir.File("long.wav");
    zoqtest::WriteBytes(strPath, header);
    // Growing the file adds a hole that reads as zeros, which are silence in 16-bit PCM. Held and
    // stated sizes are separate arguments, and the callers pass the same value for both, so their
    // files do not count as truncated.
    std::filesystem::resize_file(strPath, header.size() + nHeld);
    return strPath;
}

TEST(ZoqainFailures, EachCauseIsNamedForEveryCommandThatReadsAFile)
{
    zoqtest::TempDir dir;
    std::filesystem::create_directory(dir.File("adir"));
    zoqtest::WriteBytes(dir.File("empty.wav"), {});
    zoqtest::WriteBytes(dir.File("notes.txt"), {'h', 'e', 'l', 'l', 'o', '\n'});
    const struct {
        std::string strFile;
        const char* pszCause;
    } causes[] = {
        {dir.File("nosuch.wav"), "No such file or directory"},
        {dir.File("adir"), "Is a directory"},
        {dir.File("empty.wav"), "empty file"},
        {dir.File("notes.txt"), "not a WAVE or TIMIT file"},
    };
    for (const auto& c : causes) {
        // Both lines are expected in full, so an extra line, a missing one or a changed order
        // fails the test.
        const std::string strExpected = "zoqain: " + c.strFile + ": " + c.pszCause + "\n" + kDetectFailed + "\n";
        const std::vector<std::vector<std::string>> commands = {{"info", c.strFile},
                                                                {"blocks", c.strFile},
                                                                {"convert", c.strFile, dir.File("o.wav")},
                                                                {"play", c.strFile}};
        for (const auto& command : commands) {
            SCOPED_TRACE(command[0] + " " + c.strFile);
            // Only play needs the card settings. The others get them too, so that one loop serves
            // all four commands.
            const ToolResult result = RunZoqain(command, VirtualCard());
            EXPECT_EQ(1, result.nStatus);
            EXPECT_EQ(strExpected, result.strErr);
            EXPECT_EQ("", result.strOut);
        }
    }
    // A RIFF file that is not a WAVE file: the WAVE reader's refusal.
    zoqtest::WriteBytes(dir.File("movie.avi"), {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '});
    // The RIFF mark gets this file past the type detection, so the text comes from OpenRead() and
    // not from kDetectFailed. The stated size of 4 covers just the form type "AVI ", and no chunk
    // follows.
    const ToolResult avi = RunZoqain({"blocks", dir.File("movie.avi")});
    EXPECT_EQ(1, avi.nStatus);
    EXPECT_EQ("zoqain: " + dir.File("movie.avi") +
                  ": a RIFF header without a readable format and data chunk\n"
                  "CZOQAudioInput::GetNumFileBytes(): m_WaveFile.OpenRead() failed.\n",
              avi.strErr);
    // info goes on past a failure and reports the others.
    const ToolResult mixed = RunZoqain({"info", dir.File("nosuch.wav"), SamplePath("speech-8k.wav"), dir.File("adir")});
    EXPECT_EQ(1, mixed.nStatus);
    // One readable file gives one line of output. The two failures, before and after it, give two
    // lines each on standard error, hence 4.
    EXPECT_EQ(1u, Lines(mixed.strOut).size());
    EXPECT_EQ(4u, Lines(mixed.strErr).size());
}

TEST(ZoqainFailures, AnUnreadableFileIsPermissionDenied)
{
    zoqtest::TempDir dir;
    const std::string strFile = dir.File("locked.wav");
    zoqtest::WriteBytes(strFile, zoqtest::ReadBytes(SamplePath("speech-8k.wav")));
    std::filesystem::permissions(strFile, std::filesystem::perms::none);
    // Root reads any file: then zoqain runs as the unprivileged user "nobody".
    std::string strAsUser;
    // Opening a file without any permission bits succeeds only for a process that is exempt from
    // them. The probe tests this directly, because such a right can also be held without being
    // root.
    if (std::ifstream(strFile).good()) {
        if (geteuid() != 0 || !HaveProgram("setpriv"))
            GTEST_SKIP() << "running with the right to read any file";
        // The other user must be able to pass through the folder. Without the execute bit the path
        // lookup itself would fail with "Permission denied", and the test would pass without ever
        // reaching the file's own mode.
        std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all |
                                                     std::filesystem::perms::group_exec |
                                                     std::filesystem::perms::others_exec);
        // setpriv wants to be told what to do with the supplementary groups when the group
        // changes, hence --clear-groups. The closing blank separates the prefix from the command,
        // and an empty prefix leaves the command as it is.
        strAsUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const ToolResult result = RunScript(strAsUser + "\"$ZOQAIN\" info " + ShellQuoted(strFile));
    EXPECT_EQ(1, result.nStatus);
    EXPECT_EQ("zoqain: " + strFile + ": Permission denied\n" + kDetectFailed + "\n", result.strErr);
}

TEST(ZoqainFailures, OutputPathsAreCheckedBeforeAnyWork)
{
    zoqtest::TempDir dir;
    std::filesystem::create_directory(dir.File("adir"));
    const std::string strIn = SamplePath("speech-8k.wav");
    // The folder in between does not exist, so creating the output fails there although the
    // temporary folder can be written.
    const std::string strMissing = dir.File("nodir/out");
    // A refused convert carries a second line from the component's Start(), while the --raw and
    // --svg outputs of blocks give the tool's line alone.
    const struct {
        std::vector<std::string> args;
        std::string strError;
    } cases[] = {
        {{"convert", strIn, strMissing},
         "zoqain: " + strMissing +
             ": No such file or directory\nCZOQAudioInput::Start(): m_WaveFile.OpenWrite() failed.\n"},
        {{"convert", strIn, dir.File("adir")},
         "zoqain: " + dir.File("adir") + ": Is a directory\nCZOQAudioInput::Start(): m_WaveFile.OpenWrite() failed.\n"},
        {{"blocks", strIn, "--raw", strMissing}, "zoqain: " + strMissing + ": No such file or directory\n"},
        {{"blocks", strIn, "--svg", strMissing}, "zoqain: " + strMissing + ": No such file or directory\n"},
        {{"blocks", strIn, "--svg", dir.File("adir")}, "zoqain: " + dir.File("adir") + ": Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const ToolResult result = RunZoqain(c.args);
        EXPECT_EQ(1, result.nStatus);
        EXPECT_EQ(c.strError, result.strErr);
        EXPECT_EQ("", result.strOut) << "no block was read";
    }
    // The refusal must not have created the folder on the way.
    EXPECT_FALSE(std::filesystem::exists(dir.File("nodir")));
}

TEST(ZoqainFailures, OffsetAndCountMustBeWholeSamplesTheComponentCanCount)
{
    const std::string strWave = SamplePath("speech-8k.wav");
    const std::string strTimit = SamplePath("speech-16k.sph");
    // These are mistakes in the command line itself and end with status 2. Odd numbers would split
    // a 16-bit sample. 2147483648 is one past the largest signed 32-bit number, and 4294967296
    // would become 0 if it were cut to 32 bits, so it must be refused and not wrapped.
    const struct {
        std::vector<std::string> args;
        int nStatus;
        std::string strError;
    } cases[] = {
        {{"--offset", "3"}, 2, "zoqain blocks: --offset needs an even number of bytes (whole 16-bit samples), not 3\n"},
        {{"--count", "5"}, 2, "zoqain blocks: --count needs an even number of bytes (whole 16-bit samples), not 5\n"},
        {{"--count", "2147483648"},
         2,
         "zoqain blocks: --count needs a whole number from 0 to 2147483647, not '2147483648'\n"},
        {{"--offset", "4294967296"},
         2,
         "zoqain blocks: --offset needs a whole number from 0 to 2147483647, not '4294967296'\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"blocks", strWave};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult result = RunZoqain(args);
        EXPECT_EQ(c.nStatus, result.nStatus) << c.args[1];
        EXPECT_EQ(c.strError + "Try 'zoqain blocks --help'.\n", result.strErr);
    }
    // The file holds 123326 data bytes, which are 61663 samples, so an offset of 123326 leaves
    // nothing to read. This shows only once the file is open, hence status 1 and no hint to
    // --help. 123324 still leaves one sample of 2 bytes.
    const ToolResult past = RunZoqain({"blocks", strWave, "--offset", "123326"});
    EXPECT_EQ(1, past.nStatus);
    EXPECT_EQ("zoqain: " + strWave + ": --offset 123326 is past its 123326 data bytes\n", past.strErr);
    EXPECT_EQ(0, RunZoqain({"blocks", strWave, "--offset", "123324", "--summary"}).nStatus) << "the last sample";
    // The value 2 is even and in range, so only the file's type can be the reason for the refusal.
    for (const char* pszOption : {"--offset", "--count"}) {
        const ToolResult timit = RunZoqain({"blocks", strTimit, pszOption, "2"});
        EXPECT_EQ(1, timit.nStatus) << pszOption;
        EXPECT_EQ("zoqain: " + strTimit + ": --offset and --count apply to WAVE files only\n", timit.strErr);
        EXPECT_EQ("", timit.strOut);
    }
}

TEST(ZoqainFailures, WaveDataBeyondWhatTheComponentCountsIsReported)
{
    zoqtest::TempDir dir;
    // 0x90000000 is 2415919104, more than a signed 32-bit count can hold. The file really has that
    // length, so info has to report the component's limit and not a truncation, and it still ends
    // with status 0.
    const std::string strFile = SparseWave(dir, 0x90000000u, 0x90000000u);
    const ToolResult result = RunZoqain({"info", strFile});
    EXPECT_EQ(0, result.nStatus) << result.strErr;
    EXPECT_NE(std::string::npos,
              result.strOut.find("(the file holds 2415919104 data bytes, the component counts at most 2147483647)"))
        << result.strOut;
}

TEST(ZoqainFailures, StandardOutputThatCannotBeWrittenIsAFailure)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const std::string strFile = ShellQuoted(SamplePath("speech-8k.wav"));
    // The literals are wrapped in std::string because a braced list in a range-for needs elements
    // of one type. Short texts such as the version may stay in a buffer until the end, so a
    // failure can show as late as the last flush.
    for (const std::string& strArgs :
         {"blocks " + strFile, "blocks --csv " + strFile, "info " + strFile, "info --csv " + strFile,
          std::string("--version"), std::string("--help"), std::string("help blocks")}) {
        // Writes to /dev/full fail with ENOSPC, although opening it succeeds.
        const ToolResult result = RunScript("\"$ZOQAIN\" " + strArgs + " >/dev/full");
        EXPECT_EQ(1, result.nStatus) << strArgs;
        EXPECT_EQ("zoqain: standard output: No space left on device\n", result.strErr) << strArgs;
    }
}

TEST(ZoqainFailures, AClosedPipeEndsTheRunBySigpipeOrWithStatusOne)
{
    // A pipeline's status is that of its last command, here head. So the braces save zoqain's own
    // status to a file, and cat prints it after the shell has waited for the whole pipeline.
    zoqtest::TempDir dir;
    // Enough lines to fill a pipe's buffer long after head has gone.
    const std::string strRun = "{ \"$ZOQAIN\" blocks --ms 1 " + ShellQuoted(SamplePath("speech-16k.wav")) +
                               "; echo $? >" + ShellQuoted(dir.File("status")) + "; } | head -1 >/dev/null; cat " +
                               ShellQuoted(dir.File("status"));
    // With the signal's default action the writer is killed at its next write to the closed pipe.
    // SIGPIPE is 13, and the shell reports 128 + 13 = 141.
    const ToolResult killed = RunScript(strRun);
    EXPECT_EQ("141\n", killed.strOut) << "128 + SIGPIPE";
    // An ignored signal stays ignored in the programs a shell starts. The write then fails with
    // EPIPE instead of killing the process, and zoqain has to notice the error and report it
    // itself.
    const ToolResult ignored = RunScript("trap '' PIPE; " + strRun);
    EXPECT_EQ("1\n", ignored.strOut);
    EXPECT_EQ("zoqain: standard output: Broken pipe\n", ignored.strErr);
}

// An interrupted convert leaves a file of OUT's name as it was, and none of
// its own where there was none.
TEST(ZoqainFailures, AnInterruptedConvertSaysSoAndLeavesOutAsItWas)
{
    zoqtest::TempDir dir;
    const std::string strIn = SparseWave(dir, 0x7FFFFFFEu, 0x7FFFFFFEu);  // 18 hours of silence
    // A tenth of a second of the value 7 at 8000 Hz. It differs from the silence being converted
    // in rate, length and content, so even a partial overwrite would show.
    const std::vector<uint8_t> old = zoqtest::MakeWave16(8000, std::vector<int16_t>(800, 7));
    // The shell reports 128 plus the signal's number: 130 for SIGINT (2) and 143 for SIGTERM (15).
    // A shell without job control starts background commands with SIGINT ignored, so under such a
    // shell the INT case also needs zoqain to install a handler of its own.
    for (const auto& signal : {std::pair<const char*, int>{"INT", 130}, {"TERM", 143}}) {
        for (const bool bExisting : {false, true}) {
            SCOPED_TRACE(std::string(signal.first) + (bExisting ? " over a file" : ""));
            const std::string strOut = dir.File(std::string("out-") + signal.first + ".wav");
            if (bExisting)
                zoqtest::WriteBytes(strOut, old);
            // The run's own file grows beside OUT, under a hidden name.
            const ToolResult result =
                RunScript("\"$ZOQAIN\" convert " + ShellQuoted(strIn) + " " + ShellQuoted(strOut) +
                          " & pid=$!; while [ -z \"$(ls -A " + ShellQuoted(dir.Path().string()) +
                          " | grep '^[.]')\" ]; do sleep 0.05; done; sleep 0.3; kill -" + signal.first +
                          " $pid; wait $pid; echo $?");
            EXPECT_EQ(std::to_string(signal.second) + "\n", result.strOut);
            EXPECT_NE(std::string::npos,
                      result.strErr.find("zoqain: " + strOut + ": interrupted; it is left as it was, after the first "))
                << result.strErr;
            // The total comes from the header: 2147483646 bytes are 1073741823 samples, and at
            // 16000 Hz that is 67108.864 s when rounded. The time reached before the signal
            // varies, so it is not compared.
            EXPECT_NE(std::string::npos, result.strErr.find(" s of the 67108.864 s of " + strIn + "\n"));
            if (bExisting) {
                EXPECT_EQ(old, zoqtest::ReadBytes(strOut));
            } else {
                EXPECT_FALSE(std::filesystem::exists(strOut));
            }
            // Both rounds of one signal share this name, so it has to be gone before the next.
            // Removing a file that does not exist is no error here.
            std::filesystem::remove(strOut);
            // Nothing of the run's own is left beside it.
            for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
                EXPECT_NE('.', entry.path().filename().string()[0]) << entry.path();
        }
    }
}

// A convert that fails midway (a shorten stream corrupt after its first
// samples) leaves the file of OUT's name as it was, and nothing of its own.
TEST(ZoqainFailures, AConvertThatFailsMidwayLeavesOutAsItWas)
{
    zoqtest::TempDir dir;
    std::vector<uint8_t> corrupt = zoqtest::ShortenSphere(16000, std::vector<int16_t>(16000, 1234));
    // Half of the stream is lost, and with it the quit command at its end. The reader finds this
    // out only after decoding has begun, unlike the refusals made before any work.
    corrupt.resize(corrupt.size() / 2);
    const std::string strIn = dir.File("cut.wv1");
    zoqtest::WriteBytes(strIn, corrupt);
    const std::string strOut = dir.File("out.wav");
    const std::vector<uint8_t> old = zoqtest::MakeWave16(8000, std::vector<int16_t>(800, 7));
    for (const bool bExisting : {true, false}) {
        SCOPED_TRACE(bExisting ? "over a file" : "a new file");
        if (bExisting)
            zoqtest::WriteBytes(strOut, old);
        const ToolResult result = RunZoqain({"convert", strIn, strOut});
        EXPECT_EQ(1, result.nStatus);
        EXPECT_NE(std::string::npos, result.strErr.find("the shorten stream ends before its quit command"))
            << result.strErr;
        // The output must exist exactly when it existed before the run.
        EXPECT_EQ(bExisting, std::filesystem::exists(strOut));
        if (bExisting) {
            EXPECT_EQ(old, zoqtest::ReadBytes(strOut));
        }
        std::filesystem::remove(strOut);
        // This comes after the removal of OUT, so the input must be the only name left. A leftover
        // of the run under another name, hidden or not, would fail the comparison.
        EXPECT_EQ(std::vector<std::string>{"cut.wv1"}, zoqtest::FolderNames(dir.Path()));
    }
}

// A stopped blocks run writes what it has, every line whole, and says by its
// status that it is only the first part, so that a script cannot take it for all.
TEST(ZoqainFailures, AStoppedBlocksRunExitsWithTheSignalsStatusAfterItsWholeLines)
{
    zoqtest::TempDir dir;
    const std::string strIn = SparseWave(dir, 0x7FFFFFFEu, 0x7FFFFFFEu);
    for (const auto& signal : {std::pair<const char*, int>{"INT", 130}, {"TERM", 143}}) {
        SCOPED_TRACE(signal.first);
        const std::string strCsv = dir.File(std::string("blocks-") + signal.first + ".csv");
        // The test -s waits until the CSV file holds something, so at least one write has arrived
        // before the signal goes out. The exit status is echoed by the script itself, since
        // standard output of zoqain goes to the CSV file.
        const ToolResult result =
            RunScript("\"$ZOQAIN\" blocks --csv " + ShellQuoted(strIn) + " > " + ShellQuoted(strCsv) +
                      " & pid=$!; while [ ! -s " + ShellQuoted(strCsv) + " ]; do sleep 0.05; done; sleep 0.2; kill -" +
                      signal.first + " $pid; wait $pid; echo $?");
        EXPECT_EQ(std::to_string(signal.second) + "\n", result.strOut);
        EXPECT_NE(std::string::npos, result.strErr.find(", stopped: interrupted\n")) << result.strErr;
        std::ifstream csv(strCsv);
        std::string strLine;
        size_t nLines = 0;
        while (std::getline(csv, strLine)) {
            // The first line must be the column names in full. Later ones must start with their
            // block number and a comma, counted from 0: with nLines at 13, the first 3 characters
            // have to be "12,". A lost, doubled or broken line shifts the count and fails here.
            EXPECT_EQ(nLines == 0 ? "block,start_s,rms,peak,dbfs" : std::to_string(nLines - 1) + ",",
                      strLine.substr(0, nLines == 0 ? std::string::npos : std::to_string(nLines - 1).size() + 1));
            ++nLines;
        }
        // More than the heading must have been written, or the loop above would have checked no
        // block.
        EXPECT_GT(nLines, 1u);
    }
}

TEST(ZoqainFailures, SoundCardSettingsAreCheckedWithTheirReasons)
{
    const ToolResult bogus = RunZoqain({"devices"}, {{"ZOQAIN_WAVE_DRIVER", "bogus"}});
    EXPECT_EQ(1, bogus.nStatus);
    // A position of 0 means that the output starts with this text. The list is still printed when
    // no driver opens, and the status tells of the failure.
    EXPECT_EQ(0u, bogus.strOut.find("driver: none\n")) << bogus.strOut;
    const std::string strUnknown = "unknown wave driver 'bogus' in ZOQAIN_WAVE_DRIVER; it takes alsa or virtual";
    EXPECT_EQ("zoqain: no sound device opens: " + strUnknown + "\n", bogus.strErr);
    const ToolResult alsa = RunZoqain({"devices"}, {{"ZOQAIN_WAVE_DRIVER", "alsa"}, {"ZOQAIN_ALSA_DEVICE", "nosuch"}});
    EXPECT_EQ(1, alsa.nStatus);
    EXPECT_EQ(0u, alsa.strErr.find("zoqain: no sound device opens: alsa: cannot open nosuch")) << alsa.strErr;
    // Each rate names the device that cannot open with the driver's own words, not a result code.
    for (const ToolResult* pResult : {&bogus, &alsa}) {
        // For alsa the expected text stops after the device's name, because what follows is the
        // system's own wording. The pointers are compared to tell which of the two runs is being
        // checked.
        const std::string strReason = pResult == &bogus ? strUnknown : "alsa: cannot open nosuch: ";
        // The blank before 8000 matters: without it the text would also be found within "48000
        // Hz".
        EXPECT_NE(std::string::npos, pResult->strOut.find(" 8000 Hz: input no (" + strReason)) << pResult->strOut;
        EXPECT_NE(std::string::npos, pResult->strOut.find("48000 Hz: input no (" + strReason)) << pResult->strOut;
        EXPECT_NE(std::string::npos, pResult->strOut.find("output no (" + strReason)) << pResult->strOut;
        EXPECT_EQ(std::string::npos, pResult->strOut.find("failed with")) << pResult->strOut;
    }
    const ToolResult listen = RunZoqain({"listen", "--seconds", "1"}, {{"ZOQAIN_WAVE_DRIVER", "bogus"}});
    EXPECT_EQ(1, listen.nStatus);
    // The line breaks on both sides require the reason to stand on a line of its own, after at
    // least one other line.
    EXPECT_NE(std::string::npos, listen.strErr.find("\n" + strUnknown + "\n")) << listen.strErr;

    // The driver itself is valid here, so the run gets as far as the virtual card's own check of
    // its settings.
    std::map<std::string, std::string> badPace = VirtualCard();
    badPace["ZOQAIN_VIRTUAL_PACE"] = "slow";
    const ToolResult pace = RunZoqain({"listen", "--seconds", "1"}, badPace);
    EXPECT_EQ(1, pace.nStatus);
    EXPECT_NE(std::string::npos,
              pace.strErr.find(
                  "\nvirtual card: unknown pace 'slow' in ZOQAIN_VIRTUAL_PACE; it takes realtime or fast\n"))
        << pace.strErr;

    const ToolResult input = RunZoqain({"listen", "--seconds", "1"}, VirtualCard("/nonexistent/in.wav"));
    EXPECT_EQ(1, input.nStatus);
    EXPECT_NE(std::string::npos, input.strErr.find("\nvirtual card: cannot open input file /nonexistent/in.wav"))
        << input.strErr;

    std::map<std::string, std::string> threeRates = VirtualCard();
    // The list lacks 16000, the rate of the sample played below. Here the component's text with
    // the list of rates comes first and the tool's line follows it.
    threeRates["ZOQAIN_WAVE_RATES"] = "8000,11025,22050";
    const ToolResult play = RunZoqain({"play", SamplePath("speech-16k.wav")}, threeRates);
    EXPECT_EQ(1, play.nStatus);
    EXPECT_NE(std::string::npos,
              play.strErr.find("Invalid sample rate. 16000 Hz is not in ZOQAIN_WAVE_RATES (8000, 11025, 22050 Hz).\n"
                               "zoqain: the sound card's output takes 8000, 11025, 22050 Hz, not 16000 Hz\n"))
        << play.strErr;
}

}  // namespace
