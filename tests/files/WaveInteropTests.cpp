// Interoperability: WAVE files written by sox and by Python's wave module
// read correctly, and a file we write reads back identically in both.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/WaveFile.h"
#include "support/TestSupport.h"

using zoqtest::TempDir;

namespace {

// Checks CWaveFile in both directions, with sox and python3 run through the shell as the other
// party. For reading, a tool writes a file into the fixture's temporary directory, and
// ReadWithOurReader collects its format values and data for comparison. For writing, Record
// produces the file, and the tool's decoded output is compared with the samples that went in.
// RunShell carries that output back as raw bytes. A test is skipped when its tool is not
// installed.
typedef std::vector<uint8_t> Bytes;

bool HasCommand(const char* pszName)
{
    std::string cmd = std::string("command -v ") + pszName + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Runs a shell command; its standard output, and whether it exited with 0.
bool RunShell(const std::string& cmd, std::string* pOutput = nullptr)
{
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr)
        return false;
    std::string out;
    char buffer[4096];
    size_t n;
    // Reads by count, not by line, because the output can be raw samples containing zero bytes.
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, n);
    int status = pclose(pipe);
    // Assigned even when the command fails, and replaces earlier content, so a caller can reuse
    // one string for several commands.
    if (pOutput != nullptr)
        *pOutput = out;
    // pclose returns a wait status, or -1 on error; it is zero only for a normal exit with code 0.
    return status == 0;
}

struct WaveInfo {
    // dwSamples counts the samples of all channels together: 1600 stereo frames give 3200.
    DWORD dwRate = 0, dwBytesPerSample = 0, dwSamples = 0;
    Bytes data;
};

WaveInfo ReadWithOurReader(const std::string& path)
{
    WaveInfo info;
    CWaveFile wf;
    EXPECT_TRUE(wf.OpenRead(path.c_str(), &info.dwRate, &info.dwBytesPerSample, &info.dwSamples));
    char buffer[4096];
    LONG n;
    // Zero or a negative result ends the loop, so n is positive wherever it is used as a length.
    while ((n = wf.ReadDataBytes(buffer, sizeof(buffer))) > 0)
        info.data.insert(info.data.end(), buffer, buffer + n);
    wf.Close();
    return info;
}

// A sawtooth over the 16-bit range: sample 0 is -32768, sample 1 is -31791, and sample 68 wraps
// round to -31868. The step is odd, so no value repeats within 65536 samples, and a lost or
// shifted sample shows up in a comparison.
std::vector<int16_t> Ramp(size_t n)
{
    std::vector<int16_t> samples(n);
    for (size_t i = 0; i < n; ++i)
        samples[i] = static_cast<int16_t>((static_cast<int>(i) * 977) % 65536 - 32768);
    return samples;
}

// The samples as sox decodes them: raw signed 16-bit little-endian.
Bytes SoxRaw(const std::string& path)
{
    std::string out;
    // Encoding, width and byte order are all spelled out so that the result doesn't depend on the
    // host or on the file's own format.
    EXPECT_TRUE(RunShell("sox '" + path + "' -t raw -e signed-integer -b 16 -L -", &out));
    return Bytes(out.begin(), out.end());
}

bool HasPythonWave()
{
    // The interpreter alone is not enough; the import is tried as well, and only if python3 was
    // found.
    return HasCommand("python3") && RunShell("python3 -c 'import wave'");
}

class WaveInterop : public ::testing::Test {
protected:
    TempDir m_dir;
};

}  // namespace

TEST_F(WaveInterop, FilesWrittenBySoxRead)
{
    if (!HasCommand("sox"))
        GTEST_SKIP() << "sox is not installed";
    struct Case {
        const char* name;
        const char* options;
        DWORD dwFrames;
        DWORD dwRate, dwBytesPerSample, dwSamples;
    };
    const Case cases[] = {
        {"16-bit mono", "-r 8000 -b 16 -c 1", 800, 8000, 2, 800},
        {"16-bit mono, odd count", "-r 22050 -b 16 -c 1", 2205, 22050, 2, 2205},
        {"8-bit mono, odd count", "-r 11025 -b 8 -c 1", 1103, 11025, 1, 1103},
        {"16-bit stereo", "-r 16000 -b 16 -c 2", 1600, 16000, 2, 3200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.File("sox.wav");
        ASSERT_TRUE(RunShell(std::string("sox ") + c.options + " -n " + c.options + " '" + path + "' synth " +
                             std::to_string(c.dwFrames) + "s sine 440 2>/dev/null"));
        WaveInfo info = ReadWithOurReader(path);
        EXPECT_EQ(c.dwRate, info.dwRate);
        EXPECT_EQ(c.dwBytesPerSample, info.dwBytesPerSample);
        EXPECT_EQ(c.dwSamples, info.dwSamples);
        if (c.dwBytesPerSample == 2) {
            EXPECT_EQ(SoxRaw(path), Bytes(info.data.begin(), info.data.begin() + 2 * c.dwSamples));
        }
    }
}

TEST_F(WaveInterop, FilesWrittenByPythonWaveRead)
{
    if (!HasPythonWave())
        GTEST_SKIP() << "python3 with its wave module is not installed";
    struct Case {
        int nChannels, nWidth, nRate, nFrames;
    };
    const Case cases[] = {{1, 2, 8000, 1001}, {1, 1, 11025, 500}, {2, 2, 16000, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nChannels * 100 + c.nWidth);
        const std::string path = m_dir.File("py.wav");
        const int nBytes = c.nChannels * c.nWidth * c.nFrames;
        std::string script = "import wave\n"
                             "w = wave.open('" +
                             path +
                             "', 'wb')\n"
                             "w.setnchannels(" +
                             std::to_string(c.nChannels) +
                             ")\n"
                             "w.setsampwidth(" +
                             std::to_string(c.nWidth) +
                             ")\n"
                             "w.setframerate(" +
                             std::to_string(c.nRate) +
                             ")\n"
                             "w.writeframes(bytes((i * 7 + 1) % 256 for i in range(" +
                             std::to_string(nBytes) +
                             ")))\n"
                             "w.close()\n";
        ASSERT_TRUE(RunShell("python3 -c \"" + script + "\""));
        WaveInfo info = ReadWithOurReader(path);
        EXPECT_EQ(static_cast<DWORD>(c.nRate), info.dwRate);
        EXPECT_EQ(static_cast<DWORD>(c.nWidth), info.dwBytesPerSample);
        EXPECT_EQ(static_cast<DWORD>(c.nChannels * c.nFrames), info.dwSamples);
        ASSERT_GE(info.data.size(), static_cast<size_t>(nBytes));
        for (int i = 0; i < nBytes; ++i)
            ASSERT_EQ((i * 7 + 1) % 256, info.data[static_cast<size_t>(i)]) << i;
    }
}

class WrittenFile : public WaveInterop {
protected:
    // A recording of our own, in two writes.
    std::string Record(const std::vector<int16_t>& samples, DWORD dwRate)
    {
        const std::string path = m_dir.File("ours.wav");
        const Bytes bytes = zoqtest::SampleBytes(samples);
        CWaveFile wf;
        EXPECT_TRUE(wf.OpenWrite(path.c_str(), dwRate, 2));
        // For 4001 samples the data is 8002 bytes and each write gets 4001, so the first one ends
        // in the middle of a sample.
        const LONG nHalf = static_cast<LONG>(bytes.size() / 2);
        EXPECT_EQ(nHalf, wf.WriteDataBytes(reinterpret_cast<const char*>(bytes.data()), nHalf));
        const LONG nRest = static_cast<LONG>(bytes.size()) - nHalf;
        EXPECT_EQ(nRest, wf.WriteDataBytes(reinterpret_cast<const char*>(bytes.data()) + nHalf, nRest));
        // Closed before the path is returned, so the other program opens a finished file.
        wf.Close();
        return path;
    }
};

TEST_F(WrittenFile, ReadsBackIdenticallyInSox)
{
    if (!HasCommand("sox"))
        GTEST_SKIP() << "sox is not installed";
    const std::vector<int16_t> samples = Ramp(4001);
    const std::string path = Record(samples, 22050);
    std::string out;
    ASSERT_TRUE(RunShell("sox --i -r '" + path + "'", &out));
    EXPECT_EQ("22050\n", out);
    ASSERT_TRUE(RunShell("sox --i -c '" + path + "'", &out));
    EXPECT_EQ("1\n", out);
    // Here -s asks for the sample count, which equals the length of the ramp because the file is
    // mono.
    ASSERT_TRUE(RunShell("sox --i -s '" + path + "'", &out));
    EXPECT_EQ("4001\n", out);
    EXPECT_EQ(zoqtest::SampleBytes(samples), SoxRaw(path));
}

TEST_F(WrittenFile, ReadsBackIdenticallyInPythonWave)
{
    if (!HasPythonWave())
        GTEST_SKIP() << "python3 with its wave module is not installed";
    const std::vector<int16_t> samples = Ramp(3000);
    const std::string path = Record(samples, 8000);
    std::string out;
    ASSERT_TRUE(RunShell("python3 -c \"import wave, sys\n"
                         "w = wave.open('" +
                             path +
                             "', 'rb')\n"
                             "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n"
                             "sys.stdout.flush()\n"
                             "sys.stdout.buffer.write(w.readframes(w.getnframes()))\"",
                         &out));
    const std::string expectedHead = "1 2 8000 3000\n";
    ASSERT_GE(out.size(), expectedHead.size());
    EXPECT_EQ(expectedHead, out.substr(0, expectedHead.size()));
    EXPECT_EQ(zoqtest::SampleBytes(samples), Bytes(out.begin() + static_cast<long>(expectedHead.size()), out.end()));
}
