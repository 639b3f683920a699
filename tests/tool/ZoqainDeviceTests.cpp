// zoqain on the virtual sound card: devices, listen, record then play, and a
// clean stop on Ctrl-C.
#include <gtest/gtest.h>

#include <fstream>

#include "ReferenceBlocks.h"
#include "ToolRun.h"
#include "support/TestSupport.h"

using namespace zoqtool;

namespace {

// Runs zoqain as a separate process whose sound card is simulated, configured wholly through the
// environment map built here. The input file stands for the microphone and the output file
// collects what the speaker got; an empty name leaves its variable out of the map. Tests that only
// count or compare samples use the "fast" pace, while those that send a signal use "realtime" so
// that the run is still going when the signal arrives. Recordings are checked against reference
// blocks computed from the same speech, and playback against the recording.
std::map<std::string, std::string> VirtualCard(const std::string& strInput, const std::string& strOutput,
                                               const char* pszPace = "fast")
{
    std::map<std::string, std::string> env = {{"ZOQAIN_WAVE_DRIVER", "virtual"}, {"ZOQAIN_VIRTUAL_PACE", pszPace}};
    if (!strInput.empty())
        env["ZOQAIN_VIRTUAL_INPUT"] = strInput;
    if (!strOutput.empty())
        env["ZOQAIN_VIRTUAL_OUTPUT"] = strOutput;
    return env;
}

// Drops the sample rate; tests that also check the rate call ReadWave16 themselves.
std::vector<int16_t> DataSamples(const std::string& strPath)
{
    return ReadWave16(strPath).samples;
}

TEST(Devices, ReportsTheVirtualCardAtEveryRate)
{
    const ToolResult result = RunZoqain({"devices"}, VirtualCard("", ""));
    ASSERT_EQ(0, result.nStatus) << result.strErr;
    EXPECT_NE(std::string::npos, result.strOut.find("driver: virtual\n"));
    EXPECT_NE(std::string::npos, result.strOut.find("input devices: 1\n"));
    EXPECT_NE(std::string::npos, result.strOut.find("output devices: 1\n"));
    // These are the rates the card offers when ZOQAIN_WAVE_RATES is unset, the same list the
    // refusal in the Listen test prints. The space before 8000 stops it from matching within
    // "48000 Hz".
    for (const char* pszRate : {" 8000 Hz", "11025 Hz", "16000 Hz", "22050 Hz", "32000 Hz", "44100 Hz", "48000 Hz"})
        EXPECT_NE(std::string::npos, result.strOut.find(std::string(pszRate) + ": input yes, output yes"))
            << result.strOut;

    // The user's set is the one listed.
    std::map<std::string, std::string> env = VirtualCard("", "");
    env["ZOQAIN_WAVE_RATES"] = "16000,96000";
    const ToolResult own = RunZoqain({"devices"}, env);
    ASSERT_EQ(0, own.nStatus) << own.strErr;
    // Matching one unbroken run of lines, from the device counts on, shows that no default rate
    // such as 8000 or 22050 is listed before or between the two chosen ones.
    EXPECT_NE(std::string::npos, own.strOut.find("input devices: 1\n"
                                                 "output devices: 1\n"
                                                 "16000 Hz: input yes, output yes\n"
                                                 "96000 Hz: input yes, output yes\n"))
        << own.strOut;
}

TEST(Listen, RunsForTheGivenSecondsOfAudio)
{
    // Half a second in blocks of 100 ms makes the 5 blocks expected below.
    const ToolResult result =
        RunZoqain({"listen", "--seconds", "0.5", "--rate", "8000", "--ms", "100"}, VirtualCard("", ""));
    ASSERT_EQ(0, result.nStatus) << result.strErr;
    // Reaching the --seconds limit is reported as "stopped", unlike "interrupted" after a signal
    // or "end of data" when a file runs out.
    EXPECT_EQ(0u, result.strOut.find("blocks: 5, seconds: 0.500, overruns: 0, stopped: stopped")) << result.strOut;
}

TEST(Listen, AnInvalidRateIsTheComponentsFailureWithTheSettingAndTheRatesTheCardTakes)
{
    const ToolResult result = RunZoqain({"listen", "--rate", "96000", "--seconds", "1"}, VirtualCard("", ""));
    EXPECT_EQ(1, result.nStatus);
    // The whole error text is compared, so its order counts: the component's two messages come
    // first, then zoqain's own line with the rates the card takes.
    EXPECT_EQ("CZOQAudioInput::Open(): m_WaveAudio.Open() failed.\nCWaveAudioIO::Open(): Invalid sample rate. "
              "96000 Hz is not in ZOQAIN_WAVE_RATES (8000, 11025, 16000, 22050, 32000, 44100, 48000 Hz).\n"
              "zoqain: the sound card's input takes 8000, 11025, 16000, 22050, 32000, 44100, 48000 Hz, not 96000 Hz\n",
              result.strErr);
}

// TIMIT is 16 kHz speech: zoqain records and plays it at its own rate.
TEST(RecordThenPlay, SixteenKilohertzSpeechAtItsOwnRate)
{
    zoqtest::TempDir dir;
    const std::string strRecording = dir.File("16k.wav");
    const ToolResult record = RunZoqain({"record", strRecording, "--rate", "16000", "--seconds", "1"},
                                        VirtualCard(SamplePath("speech-16k.wav"), ""));
    ASSERT_EQ(0, record.nStatus) << record.strErr;
    const std::vector<int16_t> speech = DataSamples(SamplePath("speech-16k.wav"));
    // One second at 16000 Hz, the part of the microphone file that the recording should cover.
    const std::vector<int16_t> first(speech.begin(), speech.begin() + 16000);
    EXPECT_EQ(16000u, ReadWave16(strRecording).nRate);
    // A block of 320 samples lasts 20 ms at 16000 Hz, as 160 samples do at 8000 Hz. With the wrong
    // block length the means would be taken over other samples and the comparison would fail.
    EXPECT_EQ(TruncatedSamples(MeanRemovedBlocks(first, 320)), DataSamples(strRecording));

    const std::string strPlayed = dir.File("played.wav");
    const ToolResult play = RunZoqain({"play", SamplePath("speech-16k.sph")}, VirtualCard("", strPlayed));
    ASSERT_EQ(0, play.nStatus) << play.strErr;
    const WaveSamples played = ReadWave16(strPlayed);
    EXPECT_EQ(16000u, played.nRate);
    // Only the length is checked here, against the WAVE copy of the speech although the SPHERE
    // file is played; the round trip at 8000 Hz compares the samples themselves.
    EXPECT_GE(played.samples.size(), speech.size());
}

// A 16 kHz microphone file on a card at 8000 Hz would be recorded at half
// speed without a word: the card refuses it, with the cause.
TEST(Record, AMicrophoneFileOfAnotherRateIsRefusedAtOpen)
{
    zoqtest::TempDir dir;
    // No --rate is given, so the card opens at 8000 Hz and disagrees with the 16000 Hz file.
    const ToolResult result =
        RunZoqain({"record", dir.File("t.wav"), "--seconds", "1"}, VirtualCard(SamplePath("speech-16k.wav"), ""));
    EXPECT_EQ(1, result.nStatus);
    EXPECT_NE(std::string::npos, result.strErr.find("speech-16k.wav is at 16000 Hz, the card runs at 8000 Hz"))
        << result.strErr;
    // A stream that cannot be opened is not good, so this checks that the refused run left no
    // recording.
    EXPECT_FALSE(std::ifstream(dir.File("t.wav")).good());
}

TEST(RecordThenPlay, RoundTripsOnTheVirtualCard)
{
    zoqtest::TempDir dir;
    const std::string strRecording = dir.File("recording.wav");
    const ToolResult record =
        RunZoqain({"record", strRecording, "--seconds", "2"}, VirtualCard(SamplePath("speech-8k.wav"), ""));
    ASSERT_EQ(0, record.nStatus) << record.strErr;
    EXPECT_EQ(0u, record.strOut.find("blocks: 100, seconds: 2.000, overruns: 0")) << record.strOut;

    // The microphone plays the sample from its start; every block is written back.
    const std::vector<int16_t> speech = DataSamples(SamplePath("speech-8k.wav"));
    // Two seconds at 8000 Hz are 16000 samples, which fill 100 blocks of 160.
    const std::vector<int16_t> first(speech.begin(), speech.begin() + 16000);
    const std::vector<int16_t> expected = TruncatedSamples(MeanRemovedBlocks(first, 160));
    // The header takes 46 bytes and the 16000 samples take 2 bytes each, so a longer header or a
    // missing block changes the size.
    EXPECT_EQ(46u + 32000u, zoqtest::ReadBytes(strRecording).size());
    EXPECT_EQ(expected, DataSamples(strRecording));

    const std::string strPlayed = dir.File("played.wav");
    const ToolResult play = RunZoqain({"play", strRecording}, VirtualCard("", strPlayed));
    ASSERT_EQ(0, play.nStatus) << play.strErr;
    EXPECT_EQ(0u, play.strOut.find("blocks: 100, seconds: 2.000, underruns: 0, stopped: end of data")) << play.strOut;
    // The speaker got the recording's samples, then at most the zeroed buffers
    // that were queued behind the last block.
    const std::vector<int16_t> played = DataSamples(strPlayed);
    // Has to hold before the range below is built, since expected.size() is used as an offset into
    // played.
    ASSERT_GE(played.size(), expected.size());
    EXPECT_EQ(expected, std::vector<int16_t>(played.begin(), played.begin() + expected.size()));
    for (size_t i = expected.size(); i < played.size(); ++i)
        ASSERT_EQ(0, played[i]) << "sample " << i;
}

TEST(Record, InterruptStopsCleanlyAndKeepsAValidRecording)
{
    zoqtest::TempDir dir;
    const std::string strRecording = dir.File("live.wav");
    // Each signal records to the same path again. The script's watchdog kills a run that hangs
    // after 30 seconds, so the test fails instead of blocking. The exit status is saved before the
    // watchdog is killed, because that kill would overwrite $?.
    for (const char* pszSignal : {"INT", "TERM", "HUP", "QUIT"}) {
        // A background job of a shell inherits SIGINT as ignored; the console
        // handler still gets it.
        const ToolResult result = RunScript("\"$ZOQAIN\" record " + ShellQuoted(strRecording) +
                                                " & pid=$!; (sleep 30; kill -KILL $pid) 2>/dev/null &"
                                                " watchdog=$!; sleep 1; kill -" +
                                                pszSignal + " $pid; wait $pid; status=$?; kill $watchdog; exit $status",
                                            VirtualCard(SamplePath("speech-8k.wav"), "", "realtime"));
        // Without --seconds a signal is the normal way to end a recording, so the status is 0 and
        // not 128 plus the signal's number.
        ASSERT_EQ(0, result.nStatus) << pszSignal << ": " << result.strErr;
        EXPECT_NE(std::string::npos, result.strOut.find("stopped: interrupted")) << result.strOut;

        const WaveSamples wave = ReadWave16(strRecording);
        EXPECT_EQ(8000u, wave.nRate);
        ASSERT_GT(wave.samples.size(), 0u);
        // How much gets recorded before the signal varies, so the checks tie the counts to each
        // other instead of fixing them. Only whole blocks may be kept: 7200 samples, for example,
        // would mean 45 blocks and a file of 46 + 14400 bytes.
        EXPECT_EQ(0u, wave.samples.size() % 160);
        EXPECT_EQ(46u + 2 * wave.samples.size(), zoqtest::ReadBytes(strRecording).size());
        const size_t nBlocks = wave.samples.size() / 160;
        EXPECT_EQ(0u, result.strOut.find("blocks: " + std::to_string(nBlocks) + ", ")) << result.strOut;
    }
}

// A run stopped before its end says so by its status; where stopping is the
// end (listen or record without --seconds), it is 0.
TEST(Stopped, ARunCutShortByASignalExitsWithItsStatus)
{
    zoqtest::TempDir dir;
    const std::string strRecording = dir.File("take.wav");
    // A run that is cut short exits with 128 plus the signal's number: 130 for INT (2) and 143 for
    // TERM (15). The speech lasts 7.72 seconds and the other limits are 60, so a signal after one
    // second at real-time pace comes well before the end. The last case has no limit to fall short
    // of and expects 0.
    const struct {
        std::string strCommand;
        const char* pszSignal;
        int nStatus;
    } cases[] = {
        {"play " + ShellQuoted(SamplePath("speech-8k.wav")), "INT", 130},
        {"play " + ShellQuoted(SamplePath("speech-8k.wav")), "TERM", 143},
        {"listen --seconds 60", "INT", 130},
        {"record " + ShellQuoted(strRecording) + " --seconds 60", "TERM", 143},
        {"listen", "TERM", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strCommand + " " + c.pszSignal);
        const ToolResult result =
            RunScript("\"$ZOQAIN\" " + c.strCommand +
                          " & pid=$!; (sleep 30; kill -KILL $pid) 2>/dev/null & watchdog=$!;"
                          " sleep 1; kill -" +
                          c.pszSignal + " $pid; wait $pid; status=$?; kill $watchdog; exit $status",
                      VirtualCard(SamplePath("speech-8k.wav"), dir.File("played.raw"), "realtime"));
        EXPECT_EQ(c.nStatus, result.nStatus) << result.strErr;
        // The reason is printed in each case, even where the status is 0.
        EXPECT_NE(std::string::npos, result.strOut.find("stopped: interrupted")) << result.strOut;
    }
}

TEST(Play, AMissingFileIsTheComponentsFailure)
{
    zoqtest::TempDir dir;
    // The virtual card is still selected, so the failure comes from the file and not from a
    // machine without sound hardware.
    const ToolResult result = RunZoqain({"play", dir.File("missing.wav")}, VirtualCard("", ""));
    EXPECT_EQ(1, result.nStatus);
    EXPECT_NE(std::string::npos, result.strErr.find("CZOQAudioInput::GetNumFileBytes(): DetectFileType() failed."));
}

}  // namespace
