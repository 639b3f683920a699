// zoqain through a sound server, as on a desktop: Debian's pulseaudio with a
// null sink, in a runtime folder of its own, reached through ALSA's "pulse"
// device. What is played into the sink comes back from its monitor; the
// server going away ends a recording with the driver's error.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <fstream>

#include "ReferenceBlocks.h"
#include "ToolRun.h"
#include "support/TestSupport.h"

using namespace zoqtool;

namespace {

class ZoqainPulse : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveProgram("pulseaudio") || !HaveProgram("pactl"))
            GTEST_SKIP() << "pulseaudio is not installed";
        // As root as well: the server then only warns. It never exits on
        // idleness; TearDown ends it by its pid.
        const ToolResult started =
            Run("mkdir -m 700 run && pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes"
                " --use-pid-file=no --system=no -L 'module-null-sink sink_name=zoq'"
                " -L \"module-native-protocol-unix auth-anonymous=1 socket=$PWD/native\" --log-target=stderr"
                " >server.log 2>&1 </dev/null & echo $! >server.pid; n=0;"
                " until pactl info >/dev/null 2>&1; do n=$((n+1)); [ $n -lt 200 ] || exit 1; sleep 0.05; done;"
                " pactl set-default-sink zoq && pactl set-default-source zoq.monitor");
        std::ifstream pid(m_dir.File("server.pid"));
        pid >> m_nServer;
        ASSERT_EQ(0, started.nStatus) << started.strErr << ReadLog();
    }

    void TearDown() override
    {
        if (m_nServer > 0)
            kill(m_nServer, SIGKILL);
    }

    std::map<std::string, std::string> Env() const
    {
        return {{"HOME", m_dir.Path().string()},
                {"XDG_RUNTIME_DIR", m_dir.File("run")},
                {"PULSE_SERVER", "unix:" + m_dir.File("native")},
                {"ZOQAIN_WAVE_DRIVER", "alsa"},
                {"ZOQAIN_ALSA_DEVICE", "pulse"}};
    }

    // Every script runs in the test's folder, with the server's settings.
    ToolResult Run(const std::string& strScript) const
    {
        return RunScript("cd " + ShellQuoted(m_dir.Path().string()) + " || exit 1; " + strScript, Env());
    }

    std::string ReadLog() const
    {
        const std::vector<uint8_t> log = zoqtest::ReadBytes(m_dir.File("server.log"));
        return std::string(log.begin(), log.end());
    }

    zoqtest::TempDir m_dir;
    pid_t m_nServer = -1;
};

// The best normalised cross-correlation of a stretch against a recording, over every lag.
double BestCorrelation(const std::vector<int16_t>& stretch, const std::vector<int16_t>& recording)
{
    double dStretch = 0;
    for (int16_t s : stretch)
        dStretch += double(s) * s;
    double dBest = 0;
    for (size_t nLag = 0; nLag + stretch.size() <= recording.size(); ++nLag) {
        double dCross = 0, dPower = 0;
        for (size_t i = 0; i < stretch.size(); ++i) {
            const double dSample = recording[nLag + i];
            dCross += dSample * stretch[i];
            dPower += dSample * dSample;
        }
        if (dPower > 0)
            dBest = std::max(dBest, dCross / std::sqrt(dPower * dStretch));
    }
    return dBest;
}

}  // namespace

TEST_F(ZoqainPulse, DevicesReportEveryRate)
{
    const ToolResult result = Run("exec timeout 30 \"$ZOQAIN\" devices");
    ASSERT_EQ(0, result.nStatus) << result.strErr;
    for (const char* pszRate : {" 8000 Hz", "11025 Hz", "22050 Hz"})
        EXPECT_NE(std::string::npos, result.strOut.find(std::string(pszRate) + ": input yes, output yes"))
            << result.strOut;
}

TEST_F(ZoqainPulse, TheMonitorRecordsWhatIsPlayed)
{
    const ToolResult result = Run("timeout 30 \"$ZOQAIN\" record rec.wav --seconds 3 & rec=$!; sleep 0.3;"
                                  " timeout 30 \"$ZOQAIN\" play " +
                                  ShellQuoted(SamplePath("speech-8k.wav")) +
                                  " >/dev/null & play=$!;"
                                  " wait $rec; status=$?; kill $play; wait $play; exit $status");
    ASSERT_EQ(0, result.nStatus) << result.strErr;
    const std::vector<int16_t> speech = ReadWave16(SamplePath("speech-8k.wav")).samples;
    const std::vector<int16_t> recording = ReadWave16(m_dir.File("rec.wav")).samples;
    ASSERT_EQ(24000u, recording.size());
    // One second of speech, from the sample's second second.
    const std::vector<int16_t> stretch(speech.begin() + 8000, speech.begin() + 16000);
    EXPECT_GE(BestCorrelation(stretch, recording), 0.95);
}

TEST_F(ZoqainPulse, AServerThatGoesAwayEndsTheRecordingWithTheDriversError)
{
    const ToolResult result =
        Run("timeout 30 \"$ZOQAIN\" play " + ShellQuoted(SamplePath("speech-8k.wav")) +
            " >/dev/null 2>&1 &"
            " timeout 30 \"$ZOQAIN\" record rec.wav --seconds 20 & rec=$!; n=0;"
            " while [ \"$(stat -c %s rec.wav 2>/dev/null || echo 0)\" -lt 16046 ] && [ $n -lt 400 ]; do"
            " sleep 0.05; n=$((n+1)); done; kill $(cat server.pid); wait $rec");
    EXPECT_EQ(1, result.nStatus);
    EXPECT_NE(std::string::npos, result.strErr.find("alsa: pulse: ")) << result.strErr;
    const std::vector<uint8_t> file = zoqtest::ReadBytes(m_dir.File("rec.wav"));
    ASSERT_GE(file.size(), 46u + 16000u);
    const uint32_t nData = file[42] | file[43] << 8 | file[44] << 16 | static_cast<uint32_t>(file[45]) << 24;
    EXPECT_EQ(file.size() - 46, nData);
}
