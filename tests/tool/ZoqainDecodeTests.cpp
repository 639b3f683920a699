// zoqain decode and the pipes: the samples a file stores, bit for bit as sox
// (PCM) or ffmpeg (shorten) read them, standard input and output with sox
// at the other end, and the refusals with their causes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "support/ShortenEncoder.h"
#include "support/TestSupport.h"

using namespace zoqtool;

namespace {

// Every value a 16-bit sample takes at its ends, then noise.
std::vector<int16_t> ExtremeSamples(size_t nCount)
{
    std::vector<int16_t> samples = {32767, -32768, 0, -1, 1, -32768, 32767};
    uint32_t nState = 12345;
    while (samples.size() < nCount) {
        nState = nState * 1103515245u + 12345u;
        samples.push_back(static_cast<int16_t>(nState >> 16));
    }
    return samples;
}

// The raw 16-bit samples a peer decodes a file to, as a shell command's output.
std::string PeerSamples(const std::string& strCommand)
{
    const ToolResult result = RunScript(strCommand);
    EXPECT_EQ(0, result.nStatus) << strCommand << "\n" << result.strErr;
    return result.strOut;
}

std::string SoxSamples(const std::string& strFile)
{
    return PeerSamples("sox " + ShellQuoted(strFile) + " -t s16 -L -");
}

struct DecodeCase {
    const char* pszName;
    // Makes the file in the folder; gives its path and the peer command that decodes it.
    std::string (*make)(const zoqtest::TempDir& dir, std::string& strTruth);
};

std::string WaveWithExtremes(const zoqtest::TempDir& dir, std::string& strTruth)
{
    const std::string strFile = dir.File("extremes.wav");
    zoqtest::WriteBytes(strFile, zoqtest::MakeWave16(8000, ExtremeSamples(4001)));
    strTruth = "sox " + ShellQuoted(strFile) + " -t s16 -L -";
    return strFile;
}

std::string TimitSample(const zoqtest::TempDir& /*dir*/, std::string& strTruth)
{
    strTruth = "sox " + ShellQuoted(SamplePath("speech-16k.sph")) + " -t s16 -L -";
    return SamplePath("speech-16k.sph");
}

// sox's SPHERE: its fields in its own order, the samples in the byte order
// of pszOrder (-B or -L).
std::string SoxSphere(const zoqtest::TempDir& dir, std::string& strTruth, const char* pszOrder)
{
    const std::string strSource = WaveWithExtremes(dir, strTruth);
    const std::string strFile = dir.File(std::string("sox") + pszOrder + ".sph");
    PeerSamples("sox " + ShellQuoted(strSource) + " " + pszOrder + " " + ShellQuoted(strFile));
    strTruth = "sox " + ShellQuoted(strFile) + " -t s16 -L -";
    return strFile;
}

std::string SoxSphereBigEndian(const zoqtest::TempDir& dir, std::string& strTruth)
{
    return SoxSphere(dir, strTruth, "-B");
}

std::string SoxSphereLittleEndian(const zoqtest::TempDir& dir, std::string& strTruth)
{
    return SoxSphere(dir, strTruth, "-L");
}

std::string WsjShorten(const zoqtest::TempDir& dir, std::string& strTruth)
{
    const std::string strFile = dir.File("wsj.wv1");
    zoqtest::WriteBytes(strFile, zoqtest::ShortenSphere(16000, ExtremeSamples(9001)));
    strTruth = "ffmpeg -v error -f nistsphere -i " + ShellQuoted(strFile) + " -f s16le -";
    return strFile;
}

class Decode : public ::testing::TestWithParam<DecodeCase> {};

// To a file, to standard output read by sox, and from standard input: the
// same samples as the peer's, and a header of exactly those.
TEST_P(Decode, GivesTheStoredSamplesBitForBitThroughFilesAndPipes)
{
    zoqtest::TempDir dir;
    std::string strTruthCommand;
    const std::string strIn = GetParam().make(dir, strTruthCommand);
    const std::string strTruth = PeerSamples(strTruthCommand);
    ASSERT_GT(strTruth.size(), 1000u);

    const std::string strOut = dir.File("out.wav");
    const ToolResult toFile = RunZoqain({"decode", strIn, strOut});
    ASSERT_EQ(0, toFile.nStatus) << toFile.strErr;
    EXPECT_NE(std::string::npos, toFile.strOut.find("samples: " + std::to_string(strTruth.size() / 2)));
    EXPECT_EQ(strTruth, SoxSamples(strOut));
    const std::vector<uint8_t> written = zoqtest::ReadBytes(strOut);
    ASSERT_GE(written.size(), 46u);
    EXPECT_EQ(strTruth.size(), written[42] | written[43] << 8 | written[44] << 16 | uint32_t(written[45]) << 24);

    const ToolResult piped =
        RunScript("cat " + ShellQuoted(strIn) + " | \"$ZOQAIN\" decode - - | sox -t wav - -t s16 -L -");
    ASSERT_EQ(0, piped.nStatus) << piped.strErr;
    EXPECT_EQ(strTruth, piped.strOut);
}

INSTANTIATE_TEST_SUITE_P(Files, Decode,
                         ::testing::Values(DecodeCase{"WaveWithExtremes", &WaveWithExtremes},
                                           DecodeCase{"TimitSample", &TimitSample},
                                           DecodeCase{"SoxSphereBigEndian", &SoxSphereBigEndian},
                                           DecodeCase{"SoxSphereLittleEndian", &SoxSphereLittleEndian},
                                           DecodeCase{"WsjShorten", &WsjShorten}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// Each channel of each coding, from a pipe to a pipe, as sox reads it: a
// stereo WAVE of the extremes and sox's encodings of it.
TEST(DecodeChannel, GivesEachChannelOfEachCodingAsSoxReadsIt)
{
    zoqtest::TempDir dir;
    const std::string strStereo = dir.File("stereo.wav");
    zoqtest::WriteBytes(strStereo, zoqtest::MakeWave16(8000, ExtremeSamples(6002), 2));
    const struct {
        const char* pszName;
        const char* pszSoxOptions;
        int nChannels;
    } cases[] = {
        {"stereo.wav", nullptr, 2},          {"ulaw.wav", "-e u-law", 2},
        {"alaw.wav", "-e a-law", 2},         {"u8.wav", "-b 8 -e unsigned", 2},
        {"three.wav", "remix 1 2 1v0.5", 3}, {"ulaw.sph", "-e u-law", 2},
        {"alaw.sph", "-e a-law", 2},         {"big.sph", "-B", 2},
    };
    for (const auto& c : cases) {
        std::string strFile = strStereo;
        if (c.pszSoxOptions != nullptr) {
            strFile = dir.File(c.pszName);
            const std::string strOptions = c.pszSoxOptions;
            const bool bEffect = strOptions.compare(0, 5, "remix") == 0;
            PeerSamples("sox " + ShellQuoted(strStereo) + " " + (bEffect ? "" : strOptions + " ") +
                        ShellQuoted(strFile) + (bEffect ? " " + strOptions : ""));
        }
        for (int nChannel = 1; nChannel <= c.nChannels; ++nChannel) {
            const std::string strChannel = std::to_string(nChannel);
            const std::string strTruth =
                PeerSamples("sox " + ShellQuoted(strFile) + " -t s16 -L - remix " + strChannel);
            EXPECT_EQ(6002u, strTruth.size()) << c.pszName;  // 3001 frames of 2 bytes
            EXPECT_EQ(strTruth, PeerSamples("cat " + ShellQuoted(strFile) + " | \"$ZOQAIN\" decode --channel " +
                                            strChannel + " - - | sox -t wav - -t s16 -L -"))
                << c.pszName << " channel " << nChannel;
        }
        const ToolResult unchosen = RunZoqain({"decode", strFile, dir.File("out.wav")});
        EXPECT_EQ(1, unchosen.nStatus) << c.pszName;
        EXPECT_NE(std::string::npos, unchosen.strErr.find("--channel")) << unchosen.strErr;
    }
}

// Channel N of a shorten stream of several, in either byte order, as
// ffmpeg decodes the file's frames; without a choice, refused naming it.
TEST(DecodeChannel, GivesEachChannelOfShortenAsFfmpegDecodesIt)
{
    zoqtest::TempDir dir;
    for (int nType : {5, 3}) {
        zoqtest::ShortenOptions options;
        options.nType = nType;
        options.nChannels = 3;
        const std::string strFile = dir.File("wsj-" + std::to_string(nType) + ".wv1");
        zoqtest::WriteBytes(strFile, zoqtest::ShortenSphere(16000, ExtremeSamples(3 * 2001), options));
        const std::string strFrames =
            PeerSamples("ffmpeg -v error -f nistsphere -i " + ShellQuoted(strFile) + " -f s16le -");
        ASSERT_EQ(3u * 2 * 2001, strFrames.size());
        for (int nChannel = 1; nChannel <= 3; ++nChannel) {
            std::string strTruth;
            for (size_t i = 2 * static_cast<size_t>(nChannel - 1); i < strFrames.size(); i += 6)
                strTruth += strFrames.substr(i, 2);
            EXPECT_EQ(strTruth, PeerSamples("\"$ZOQAIN\" decode --channel " + std::to_string(nChannel) + " " +
                                            ShellQuoted(strFile) + " - | sox -t wav - -t s16 -L -"))
                << nType << " channel " << nChannel;
        }
        const ToolResult info = RunZoqain({"info", strFile, "--channel", "3"});
        EXPECT_NE(std::string::npos, info.strOut.find("shorten, decoded, channel 3 of 3")) << info.strOut;
        const ToolResult unchosen = RunZoqain({"decode", strFile, dir.File("out.wav")});
        EXPECT_EQ(1, unchosen.nStatus);
        EXPECT_NE(std::string::npos, unchosen.strErr.find("3 channels; choose one with --channel N"))
            << unchosen.strErr;
    }
}

// Each refusal names the file and says why, exits 1 and leaves no OUT.
TEST(DecodeRefusal, NamesTheFileAndTheCause)
{
    zoqtest::TempDir dir;
    const std::string strStereo = dir.File("stereo.wav");
    zoqtest::WriteBytes(strStereo, zoqtest::MakeWave16(8000, ExtremeSamples(400), 2));
    const std::string strWide = dir.File("24.wav");
    PeerSamples("sox -n -r 8000 -b 24 -c 1 " + ShellQuoted(strWide) + " synth 0.1 sine 300");
    const std::string strMono = SamplePath("speech-8k.wav");
    const struct {
        std::vector<std::string> args;
        std::string strStdin;
        std::string strExpected;
    } cases[] = {
        {{strStereo}, "", strStereo + ": 2 channels"},
        {{strWide},
         "",
         strWide + ": 24-bit PCM, more than 16 bits a sample, which 16-bit samples would cut; convert reads it"},
        {{"--channel", "2", strMono}, "", strMono + ": no channel 2; the file has 1"},
        {{dir.File("missing.wav")}, "", dir.File("missing.wav") + ": No such file or directory"},
        {{"-"}, ": |", "zoqain: standard input: empty file"},
        {{"-"}, "echo not sound |", "zoqain: standard input: not a WAVE or TIMIT file"},
    };
    for (const auto& c : cases) {
        std::string strScript = c.strStdin + " \"$ZOQAIN\" decode";
        for (const std::string& strArg : c.args)
            strScript += " " + ShellQuoted(strArg);
        strScript += " " + ShellQuoted(dir.File("out.wav"));
        const ToolResult result = RunScript(strScript);
        EXPECT_EQ(1, result.nStatus) << strScript;
        EXPECT_NE(std::string::npos, result.strErr.find(c.strExpected)) << strScript << "\n" << result.strErr;
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.wav"))) << strScript;
    }
}

// A stream that fails after its first samples leaves the file OUT names as
// it was, and nothing of the run's own beside it.
TEST(DecodeRefusal, AReadThatFailsLeavesOutAsItWas)
{
    zoqtest::TempDir dir;
    std::vector<uint8_t> wsj = zoqtest::ShortenSphere(16000, ExtremeSamples(64000));
    wsj.resize(wsj.size() / 2);
    const std::string strIn = dir.File("cut.wv1");
    zoqtest::WriteBytes(strIn, wsj);
    const std::string strOut = dir.File("out.wav");
    zoqtest::WriteBytes(strOut, {'k', 'e', 'e', 'p'});
    const ToolResult result = RunZoqain({"decode", strIn, strOut});
    EXPECT_EQ(1, result.nStatus);
    EXPECT_NE(std::string::npos, result.strErr.find("zoqain: " + strIn + ": the shorten stream")) << result.strErr;
    EXPECT_EQ(std::vector<uint8_t>({'k', 'e', 'e', 'p'}), zoqtest::ReadBytes(strOut));
    EXPECT_EQ(std::vector<std::string>({"cut.wv1", "out.wav"}), zoqtest::FolderNames(dir.Path()));
}

// What every reading command gives for a file it gives for the same file
// on standard input, and what it writes to a path it writes to standard output.
TEST(Pipes, StandardInputAndOutputGiveWhatFilesGive)
{
    zoqtest::TempDir dir;
    const std::string strIn = SamplePath("speech-16k.sph");
    const std::string strQuoted = ShellQuoted(strIn);
    const struct {
        std::string strFromFile;
        std::string strFromPipe;
    } cases[] = {
        {"\"$ZOQAIN\" info " + strQuoted + " | sed 's/^[^:]*://'",
         "\"$ZOQAIN\" info - <" + strQuoted + " | sed 's/^[^:]*://'"},
        {"\"$ZOQAIN\" blocks --csv " + strQuoted, "cat " + strQuoted + " | \"$ZOQAIN\" blocks --csv -"},
        {"\"$ZOQAIN\" blocks --summary --raw " + ShellQuoted(dir.File("f.raw")) + " " + strQuoted +
             " >/dev/null; cat " + ShellQuoted(dir.File("f.raw")),
         "cat " + strQuoted + " | \"$ZOQAIN\" blocks --raw - - 2>/dev/null"},
        {"\"$ZOQAIN\" convert " + strQuoted + " " + ShellQuoted(dir.File("c.wav")) + " >/dev/null; sox " +
             ShellQuoted(dir.File("c.wav")) + " -t s16 -",
         "sox " + strQuoted + " -t wav - | \"$ZOQAIN\" convert - - | sox -t wav - -t s16 -"},
        {"\"$ZOQAIN\" decode " + strQuoted + " " + ShellQuoted(dir.File("d.wav")) + " >/dev/null; cat " +
             ShellQuoted(dir.File("d.wav")),
         "\"$ZOQAIN\" decode " + strQuoted + " /dev/stdout | cat"},
        {"\"$ZOQAIN\" blocks --summary --raw " + ShellQuoted(dir.File("g.raw")) + " " + strQuoted +
             " >/dev/null; cat " + ShellQuoted(dir.File("g.raw")),
         "\"$ZOQAIN\" blocks --raw /dev/stdout " + strQuoted + " 2>/dev/null | cat"},
        {"sox " + strQuoted + " -t s16 -", "\"$ZOQAIN\" decode " + strQuoted + " /dev/stdout >" +
                                               ShellQuoted(dir.File("r.wav")) + " && sox " +
                                               ShellQuoted(dir.File("r.wav")) + " -t s16 -"},
    };
    for (const auto& c : cases) {
        const ToolResult fromFile = RunScript(c.strFromFile);
        const ToolResult fromPipe = RunScript(c.strFromPipe);
        ASSERT_EQ(0, fromFile.nStatus) << c.strFromFile << "\n" << fromFile.strErr;
        ASSERT_EQ(0, fromPipe.nStatus) << c.strFromPipe << "\n" << fromPipe.strErr;
        EXPECT_GT(fromFile.strOut.size(), 50u) << c.strFromFile;
        EXPECT_EQ(fromFile.strOut, fromPipe.strOut) << c.strFromPipe;
    }
}

// A recording onto standard output holds the samples a recording into a
// file holds, and nothing else.
TEST(Pipes, ARecordingOntoStandardOutputHoldsOnlyItsSamples)
{
    zoqtest::TempDir dir;
    const std::map<std::string, std::string> card = {{"ZOQAIN_WAVE_DRIVER", "virtual"},
                                                     {"ZOQAIN_VIRTUAL_PACE", "fast"},
                                                     {"ZOQAIN_VIRTUAL_INPUT", SamplePath("speech-8k.wav")}};
    const std::string strFile = ShellQuoted(dir.File("rec.wav"));
    const ToolResult toFile =
        RunScript("\"$ZOQAIN\" record --seconds 1 " + strFile + " >/dev/null && sox " + strFile + " -t s16 -", card);
    const ToolResult toPipe =
        RunScript("\"$ZOQAIN\" record --seconds 1 /dev/stdout | sox -t wav - -t s16 - 2>/dev/null", card);
    ASSERT_EQ(0, toFile.nStatus) << toFile.strErr;
    EXPECT_EQ(16000u, toFile.strOut.size());
    EXPECT_EQ(toFile.strOut, toPipe.strOut);
    EXPECT_NE(std::string::npos, toPipe.strErr.find("blocks: 50,")) << toPipe.strErr;
}

// play takes standard input as the file itself: the same blocks and seconds
// (what the card got may differ by an underrun's silence, so it is not compared).
TEST(Pipes, PlayFromStandardInputPlaysTheFile)
{
    zoqtest::TempDir dir;
    const std::string strFile = ShellQuoted(SamplePath("speech-8k.wav"));
    std::vector<std::string> summaries;
    for (const std::string& strFrom : {strFile, "- <" + strFile}) {
        const ToolResult result = RunScript("\"$ZOQAIN\" play " + strFrom + " | cut -d, -f1,2",
                                            {{"ZOQAIN_WAVE_DRIVER", "virtual"},
                                             {"ZOQAIN_VIRTUAL_PACE", "fast"},
                                             {"ZOQAIN_VIRTUAL_OUTPUT", dir.File("speaker.wav")}});
        EXPECT_EQ("", result.strErr);
        summaries.push_back(result.strOut);
    }
    EXPECT_EQ("blocks: 386, seconds: 7.720\n", summaries[0]);
    EXPECT_EQ(summaries[0], summaries[1]);
}

// Standard input is kept where TMPDIR says and nothing of it stays, however
// the run ends: done, refused, cut off by a closed pipe or by a signal
// while standard input is still being read.
TEST(Pipes, StandardInputLeavesNothingBehind)
{
    zoqtest::TempDir dir;
    const std::string strIn = ShellQuoted(SamplePath("speech-16k.wav"));
    const std::map<std::string, std::string> env = {{"TMPDIR", dir.Path().string()}};
    const ToolResult done = RunScript("\"$ZOQAIN\" decode - - <" + strIn + " | sox -t wav - -n", env);
    EXPECT_EQ(0, done.nStatus) << done.strErr;
    const ToolResult cut = RunScript("cat " + strIn + " | \"$ZOQAIN\" convert - - | head -c 100 >/dev/null", env);
    EXPECT_EQ(0, cut.nStatus) << cut.strErr;
    const ToolResult refused = RunScript("echo no | \"$ZOQAIN\" info -", env);
    EXPECT_EQ(1, refused.nStatus);
    // Standard input a FIFO the script holds open, so that zoqain is still reading it.
    zoqtest::TempDir fifoDir;
    const std::string strFifo = ShellQuoted(fifoDir.File("in"));
    const ToolResult stopped =
        RunScript("mkfifo " + strFifo + "; \"$ZOQAIN\" decode - " + ShellQuoted(dir.File("x.wav")) + " <" + strFifo +
                      " & exec 3>" + strFifo + "; cat " + strIn + " >&3; sleep 0.5; kill -TERM $!; wait $!",
                  env);
    EXPECT_EQ(143, stopped.nStatus) << stopped.strErr;
    EXPECT_EQ(std::vector<std::string>{}, zoqtest::FolderNames(dir.Path()));
}

// A decode stopped by a signal says so and exits with the signal's status,
// after writing what it has: here while its reader keeps it waiting. The
// header read first shows that zoqain runs; the reader then takes the rest at
// once, so that the run could end before the signal's thread tells it.
TEST(DecodeStop, ASignalEndsTheRunWithItsStatus)
{
    for (const auto& signal : {std::pair<const char*, int>{"INT", 130}, {"TERM", 143}}) {
        zoqtest::TempDir dir;
        const std::string strFifo = ShellQuoted(dir.File("out"));
        const ToolResult result =
            RunScript("mkfifo " + strFifo + "; \"$ZOQAIN\" decode " + ShellQuoted(SamplePath("speech-16k.sph")) +
                      " - >" + strFifo + " & exec 3<" + strFifo + "; dd bs=46 count=1 <&3 2>/dev/null | wc -c; kill -" +
                      signal.first + " $!; cat <&3 >/dev/null; wait $!");
        EXPECT_EQ("46\n", result.strOut);
        EXPECT_EQ(signal.second, result.nStatus) << signal.first << "\n" << result.strErr;
        EXPECT_NE(std::string::npos, result.strErr.find("standard output: interrupted; it holds only the first"))
            << result.strErr;
    }
}

// Standard input that cannot be kept is a failure with the system's cause,
// before anything is read from it or written.
TEST(Pipes, StandardInputThatCannotBeKeptIsTold)
{
    zoqtest::TempDir dir;
    zoqtest::SmallDisk disk(64);
    const std::string strIn = ShellQuoted(SamplePath("speech-16k.wav"));
    const std::string strKept =
        "zoqain: standard input: cannot be kept for reading in the folder for temporary files (TMPDIR): ";
    struct Case {
        std::map<std::string, std::string> env;
        std::string strCause;
    };
    std::vector<Case> cases = {{{{"TMPDIR", dir.File("missing")}}, "No such file or directory"},
                               {WithFaults("mmioSpoolStandardInput:1"), "Input/output error"}};
    if (disk.Mounted())
        cases.push_back({{{"TMPDIR", disk.Path().string()}}, "No space left on device"});
    for (const Case& c : cases) {
        const ToolResult result =
            RunScript("\"$ZOQAIN\" decode - " + ShellQuoted(dir.File("out.wav")) + " <" + strIn, c.env);
        EXPECT_EQ(1, result.nStatus) << c.strCause;
        EXPECT_EQ(strKept + c.strCause + "\n", result.strErr);
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.wav")));
    }
    if (disk.Mounted()) {
        EXPECT_EQ(std::vector<std::string>{}, zoqtest::FolderNames(disk.Path()));
    }
}

// A WAVE header on a pipe states the samples it is to hold; sox and
// ffmpeg take exactly those.
TEST(Pipes, AWaveOnAPipeStatesItsSizes)
{
    const std::string strIn = ShellQuoted(SamplePath("speech-8k.wav"));
    const ToolResult sizes = RunScript("\"$ZOQAIN\" decode " + strIn +
                                       " - | head -c 46 | od -An -tu4 -j4 -N4 | tr -d ' '; "
                                       "\"$ZOQAIN\" decode " +
                                       strIn + " - | head -c 46 | od -An -tu4 -j42 -N4 | tr -d ' '");
    ASSERT_EQ(0, sizes.nStatus) << sizes.strErr;
    EXPECT_EQ(std::vector<std::string>({"123364", "123326"}), Lines(sizes.strOut));
    EXPECT_EQ(PeerSamples("sox " + strIn + " -t s16 -L -"),
              PeerSamples("\"$ZOQAIN\" decode " + strIn + " - | ffmpeg -v error -i - -f s16le -"));
}

}  // namespace
