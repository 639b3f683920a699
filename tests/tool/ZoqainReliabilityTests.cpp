// zoqain when things go wrong: a recording whose writes fail, a run killed
// or hung up on, a read error in the middle of a file. Every such run says
// what failed, exits with 1, and leaves a file that holds what reached it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "ReferenceBlocks.h"
#include "ToolRun.h"
#include "support/TestSupport.h"

using namespace zoqtool;

namespace {

const std::map<std::string, std::string> kVirtualCard = {{"ZOQAIN_WAVE_DRIVER", "virtual"},
                                                         {"ZOQAIN_VIRTUAL_PACE", "fast"}};

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t nAt)
{
    return bytes[nAt] | bytes[nAt + 1] << 8 | bytes[nAt + 2] << 16 | static_cast<uint32_t>(bytes[nAt + 3]) << 24;
}

// A recording whose RIFF and data sizes describe exactly the bytes it holds.
void ExpectSizesMatch(const std::vector<uint8_t>& file)
{
    ASSERT_GE(file.size(), 46u);
    EXPECT_EQ(file.size() - 8, U32At(file, 4));
    EXPECT_EQ(file.size() - 46, U32At(file, 42));
}

// The first n samples of the shipped 8000 Hz speech in a file of their own.
std::string SpeechFile(const zoqtest::TempDir& dir, size_t nSamples)
{
    const std::vector<int16_t> speech = ReadWave16(SamplePath("speech-8k.wav")).samples;
    const std::string strPath = dir.File("speech-" + std::to_string(nSamples) + ".wav");
    zoqtest::WriteBytes(strPath, zoqtest::MakeWave16(8000, {speech.begin(), speech.begin() + nSamples}));
    return strPath;
}

}  // namespace

// A full device, a disk limit in the middle or at the start of the file, and a
// size patch that fails at the end: each is an error. A recording keeps what
// reached the file, with sizes that match it; a conversion, which can be
// made again, leaves nothing of its own.
TEST(FailedWrites, EveryLostWriteExitsWithOneAndKeepsOnlyARecording)
{
    zoqtest::TempDir dir;
    const std::string strHalf = SpeechFile(dir, 4000), strSecond = SpeechFile(dir, 8000);
    const std::string strOut = dir.File("out.wav");
    struct Case {
        const char* name;
        std::string strScript;
        std::map<std::string, std::string> env;
        bool bFileKept;
    };
    const std::string strLimit = "trap '' XFSZ; ulimit -f ";
    const Case cases[] = {
        {"convert to /dev/full", "exec \"$ZOQAIN\" convert " + ShellQuoted(strHalf) + " /dev/full", {}, false},
        {"record to /dev/full", "exec \"$ZOQAIN\" record /dev/full --seconds 0.5", kVirtualCard, false},
        {"8 KB left",
         strLimit + "16; exec \"$ZOQAIN\" convert " + ShellQuoted(strSecond) + " " + ShellQuoted(strOut),
         {},
         false},
        // The limit holds for the error text too: room for it, not for a block.
        {"512 bytes left",
         strLimit + "1; exec \"$ZOQAIN\" convert " + ShellQuoted(strSecond) + " " + ShellQuoted(strOut),
         {},
         false},
        // The second ascent is the output's data chunk at its close, after
        // its format chunk (the input is read without one).
        {"convert's size patch fails at the end",
         "exec \"$ZOQAIN\" convert " + ShellQuoted(strSecond) + " " + ShellQuoted(strOut), WithFaults("mmioAscend:2"),
         false},
        {"size patch fails at the end", "exec \"$ZOQAIN\" record " + ShellQuoted(strOut) + " --seconds 2",
         WithFaults("mmioAscend:2", kVirtualCard), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(strOut);
        const ToolResult result = RunScript(c.strScript, c.env);
        EXPECT_EQ(1, result.nStatus) << result.strOut << result.strErr;
        EXPECT_FALSE(result.strErr.empty());
        EXPECT_EQ(std::string::npos, result.strOut.find("written:")) << result.strOut;
        EXPECT_EQ(c.bFileKept, std::filesystem::exists(strOut));
        if (c.bFileKept)
            ExpectSizesMatch(zoqtest::ReadBytes(strOut));
        // Nothing of a run's own is left beside the file.
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            EXPECT_NE('.', entry.path().filename().string()[0]) << entry.path();
    }
    // The patch that failed at the end is made from the file's length: all two seconds are there.
    EXPECT_EQ(16000u, ReadWave16(strOut).samples.size());
}

// kill -9 in the middle of a recording: what is on the disk reads back as a
// valid file whose sizes fit it, holding the first blocks as they came.
TEST(KilledRecording, ReadsBackUpToItsLastSave)
{
    zoqtest::TempDir dir;
    const std::string strRecording = dir.File("killed.wav");
    std::map<std::string, std::string> env = kVirtualCard;
    env["ZOQAIN_VIRTUAL_PACE"] = "realtime";
    env["ZOQAIN_VIRTUAL_INPUT"] = SamplePath("speech-8k.wav");
    // Killed once two seconds of audio are on the disk (at most 30 s).
    const ToolResult killed =
        RunScript("\"$ZOQAIN\" record " + ShellQuoted(strRecording) +
                      " --seconds 60 & pid=$!; n=0;"
                      " while [ \"$(stat -c %s " +
                      ShellQuoted(strRecording) +
                      " 2>/dev/null || echo 0)\" -lt 32046 ] &&"
                      " [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done; kill -KILL $pid; wait $pid",
                  env);
    EXPECT_EQ(128 + 9, killed.nStatus) << killed.strErr;

    const std::vector<uint8_t> file = zoqtest::ReadBytes(strRecording);
    ASSERT_GE(file.size(), 32046u);
    const uint32_t nData = U32At(file, 42);
    EXPECT_GE(nData, 16000u);
    EXPECT_LE(46u + nData, file.size());
    EXPECT_EQ(nData + 38, U32At(file, 4));
    const ToolResult info = RunZoqain({"info", strRecording});
    EXPECT_EQ(0, info.nStatus) << info.strErr;

    const std::vector<int16_t> speech = ReadWave16(SamplePath("speech-8k.wav")).samples;
    const std::vector<int16_t> recorded = ReadWave16(strRecording).samples;
    ASSERT_EQ(nData / 2, recorded.size());
    const std::vector<int16_t> prefix(speech.begin(), speech.begin() + recorded.size());
    EXPECT_EQ(TruncatedSamples(MeanRemovedBlocks(prefix, 160)), recorded);
}

// repair gives a file cut short the sizes its length allows, through a copy
// that takes its place, and says what it changed; sound sizes stay.
TEST(Repair, RewritesOnlyTheSizesThatCannotBeRight)
{
    zoqtest::TempDir dir;
    const std::vector<uint8_t> sound = zoqtest::MakeWave16(8000, std::vector<int16_t>(1001, 5));
    auto withSizes = [&](uint32_t nRiff, uint32_t nData, size_t nCut) {
        std::vector<uint8_t> bytes(sound.begin(), sound.end() - nCut);
        for (int i = 0; i < 4; ++i) {
            bytes[4 + i] = static_cast<uint8_t>(nRiff >> (8 * i));
            bytes[40 + i] = static_cast<uint8_t>(nData >> (8 * i));
        }
        return bytes;
    };
    const uint32_t nRiff = static_cast<uint32_t>(sound.size() - 8), nData = 2002;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string strSaid;
        std::vector<uint8_t> repaired;
    };
    std::vector<uint8_t> withList = zoqtest::MakeWave16(8000, {});
    for (uint8_t byte : std::string("LIST\x12\0\0\0INFOISFT\x06\0\0\0zoqain", 26))
        withList.push_back(byte);
    withList[4] += 26;
    // Frames of other sizes than 2, whose data sizes the files hold.
    auto withFormat = [&](uint16_t nChannels, uint16_t nBits, uint16_t nAlign, size_t nBytes, size_t nExtra) {
        std::vector<uint8_t> bytes = zoqtest::MakeWave16(8000, std::vector<int16_t>((nBytes + 1) / 2, 9));
        bytes.resize(44 + nBytes);
        bytes[22] = static_cast<uint8_t>(nChannels);
        bytes[32] = static_cast<uint8_t>(nAlign);
        bytes[33] = static_cast<uint8_t>(nAlign >> 8);
        bytes[34] = static_cast<uint8_t>(nBits);
        for (int i = 0; i < 4; ++i)
            bytes[40 + i] = static_cast<uint8_t>(nBytes >> (8 * i));
        bytes.insert(bytes.end(), nExtra, 0);
        const uint32_t nRiffSize = static_cast<uint32_t>(bytes.size() - 8);
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = static_cast<uint8_t>(nRiffSize >> (8 * i));
        return bytes;
    };
    // The header of a chunk after the data, cut by the file's end.
    std::vector<uint8_t> cutList = sound;
    for (uint8_t byte : std::string("LIST\x0c\0\0\0IN", 10))
        cutList.push_back(byte);
    const std::string strFile = dir.File("cut.wav");
    const Case cases[] = {
        {"blockAlign 65535", withFormat(1, 16, 65535, 2000, 0), strFile + ": sizes fit the file; nothing changed\n",
         withFormat(1, 16, 65535, 2000, 0)},
        {"3 channels of 24 bits", withFormat(3, 24, 9, 1000, 0), strFile + ": sizes fit the file; nothing changed\n",
         withFormat(3, 24, 9, 1000, 0)},
        {"3 channels of 24 bits and a pad byte", withFormat(3, 24, 9, 999, 1),
         strFile + ": sizes fit the file; nothing changed\n", withFormat(3, 24, 9, 999, 1)},
        {"a cut chunk header after the data", cutList, strFile + ": sizes fit the file; nothing changed\n", cutList},
        {"both 0", withSizes(0, 0, 0), strFile + ": RIFF size 0 -> 2038\n" + strFile + ": data size 0 -> 2002\n",
         sound},
        {"streamed", withSizes(0xFFFFFFFF, 0xFFFFFFFF, 0),
         strFile + ": RIFF size 4294967295 -> 2038\n" + strFile + ": data size 4294967295 -> 2002\n", sound},
        {"cut in a sample", withSizes(nRiff, nData, 3),
         strFile + ": RIFF size 2038 -> 2035\n" + strFile + ": data size 2002 -> 1998\n", withSizes(2035, 1998, 3)},
        {"sound", sound, strFile + ": sizes fit the file; nothing changed\n", sound},
        // Killed between two saves: whole frames past the data size are the recording's.
        {"samples past the data size", withSizes(nRiff - 400, nData - 400, 0),
         strFile + ": RIFF size 1638 -> 2038\n" + strFile + ": data size 1602 -> 2002\n", sound},
        {"silence past the data size", withSizes(36, 0, 0),
         strFile + ": RIFF size 36 -> 2038\n" + strFile + ": data size 0 -> 2002\n", sound},
        {"an empty data chunk at the end", zoqtest::MakeWave16(8000, {}),
         strFile + ": sizes fit the file; nothing changed\n", zoqtest::MakeWave16(8000, {})},
        {"an empty data chunk before a LIST", withList, strFile + ": sizes fit the file; nothing changed\n", withList},
        {"a streamed data size of nothing", withSizes(0xFFFFFFFF, 0xFFFFFFFF, 2002),
         strFile + ": RIFF size 4294967295 -> 36\n" + strFile + ": data size 4294967295 -> 0\n",
         zoqtest::MakeWave16(8000, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zoqtest::WriteBytes(strFile, c.bytes);
        const ToolResult result = RunZoqain({"repair", strFile});
        EXPECT_EQ(0, result.nStatus) << result.strErr;
        EXPECT_EQ(c.strSaid, result.strOut);
        EXPECT_EQ(c.repaired, zoqtest::ReadBytes(strFile));
        EXPECT_EQ(std::vector<std::string>{"cut.wav"}, zoqtest::FolderNames(dir.Path()));
    }
    zoqtest::WriteBytes(strFile, {'N', 'I', 'S', 'T', '_', '1', 'A', '\n', ' ', ' ', ' ', '1', '0', '2', '4'});
    const ToolResult notWave = RunZoqain({"repair", strFile});
    EXPECT_EQ(1, notWave.nStatus);
    EXPECT_EQ("zoqain: " + strFile + ": not a RIFF WAVE file\n", notWave.strErr);
}

// repair through a link, beside a file of its copy's old name, with a mode
// and owner of the file's own, and on a full disk: the file it repairs keeps
// them all, or is left as it was, and nothing else changes.
TEST(Repair, CannotMakeThingsWorse)
{
    zoqtest::TempDir dir;
    std::vector<uint8_t> cut = zoqtest::MakeWave16(8000, std::vector<int16_t>(1001, 5));
    const std::vector<uint8_t> whole = cut;
    cut[40] = cut[41] = cut[4] = cut[5] = 0;
    const std::string strTarget = dir.File("take.wav"), strLink = dir.File("link.wav");
    const std::vector<uint8_t> mine = {'m', 'i', 'n', 'e'};
    zoqtest::WriteBytes(strTarget, cut);
    zoqtest::WriteBytes(strTarget + ".repair", mine);
    ASSERT_EQ(0, chmod(strTarget.c_str(), 0640));
    ASSERT_EQ(0, symlink("take.wav", strLink.c_str()));
    const bool bRoot = geteuid() == 0;
    if (bRoot) {
        ASSERT_EQ(0, chown(strTarget.c_str(), 65534, 65534));
    }
    const ToolResult result = RunZoqain({"repair", strLink});
    EXPECT_EQ(0, result.nStatus) << result.strErr;
    EXPECT_EQ(whole, zoqtest::ReadBytes(strTarget));
    EXPECT_TRUE(std::filesystem::is_symlink(strLink));
    EXPECT_EQ(mine, zoqtest::ReadBytes(strTarget + ".repair"));
    struct stat st;
    ASSERT_EQ(0, stat(strTarget.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    if (bRoot) {
        EXPECT_EQ(65534u, st.st_uid);
        EXPECT_EQ(65534u, st.st_gid);
    }
    EXPECT_EQ((std::vector<std::string>{"link.wav", "take.wav", "take.wav.repair"}), zoqtest::FolderNames(dir.Path()));

    // Every step that puts the copy in place, failing in turn.
    for (const char* pszFault :
         {"mmioOpen.create:1:28", "mmioWrite:1", "mmioCommit.fdatasync:1:5", "mmioCommit.rename:1:5"}) {
        SCOPED_TRACE(pszFault);
        zoqtest::WriteBytes(strTarget, cut);
        const ToolResult failed = RunZoqain({"repair", strTarget}, WithFaults(pszFault));
        EXPECT_EQ(1, failed.nStatus);
        EXPECT_EQ(0u, failed.strErr.find("zoqain: " + strTarget + ": ")) << failed.strErr;
        EXPECT_EQ(cut, zoqtest::ReadBytes(strTarget));
        EXPECT_EQ((std::vector<std::string>{"link.wav", "take.wav", "take.wav.repair"}),
                  zoqtest::FolderNames(dir.Path()));
    }

    zoqtest::SmallDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "a small filesystem needs root";
    const std::string strFull = disk.File("take.wav");
    zoqtest::WriteBytes(strFull, cut);
    disk.Fill();
    const ToolResult full = RunZoqain({"repair", strFull});
    EXPECT_EQ(1, full.nStatus);
    EXPECT_EQ("zoqain: " + strFull + ": No space left on device\n", full.strErr);
    EXPECT_EQ(cut, zoqtest::ReadBytes(strFull));
    EXPECT_EQ((std::vector<std::string>{"filler", "take.wav"}), zoqtest::FolderNames(disk.Path()));
}

// A file that cannot be positioned (a FIFO, with or without a writer) is
// refused at the start, with a text that says so, instead of hanging.
TEST(UnpositionedInput, AFifoIsRefusedAtTheStart)
{
    zoqtest::TempDir dir;
    const std::string strFifo = dir.File("fifo");
    ASSERT_EQ(0, mkfifo(strFifo.c_str(), 0666));
    const std::string strBlocks = "timeout 20 \"$ZOQAIN\" blocks " + ShellQuoted(strFifo);
    for (const std::string& strScript :
         {strBlocks, "(printf 'NIST_1A\\n   1024\\n'; sleep 5) >" + ShellQuoted(strFifo) + " & " + strBlocks +
                         "; status=$?; kill $! 2>/dev/null; exit $status"}) {
        SCOPED_TRACE(strScript);
        const ToolResult result = RunScript(strScript);
        EXPECT_EQ(1, result.nStatus);
        EXPECT_EQ("zoqain: " + strFifo +
                      ": a pipe, which cannot be positioned\nCZOQAudioInput::GetNumFileBytes(): The file cannot be "
                      "positioned.\n",
                  result.strErr);
    }
}

// A card whose stop fails in record, listen and play: the run still ends at
// once, with the driver's text and status 1, and a recording keeps its blocks.
TEST(FailedDeviceStop, EndsTheRunWithTheDriversText)
{
    zoqtest::TempDir dir;
    const std::string strRecording = dir.File("rec.wav");
    const std::vector<std::vector<std::string>> commands = {{"record", strRecording, "--seconds", "0.5"},
                                                            {"listen", "--seconds", "0.5"},
                                                            {"play", SamplePath("speech-8k.wav")}};
    for (const char* pszCall : {"waveInReset", "waveInUnprepareHeader", "waveOutReset", "waveOutUnprepareHeader"}) {
        const bool bInput = std::string(pszCall).find("waveIn") == 0;
        for (const std::vector<std::string>& command : commands) {
            if (bInput == (command[0] == "play"))
                continue;
            SCOPED_TRACE(std::string(pszCall) + " in " + command[0]);
            std::string strScript = "exec timeout 20 \"$ZOQAIN\"";
            for (const std::string& strWord : command)
                strScript += " " + ShellQuoted(strWord);
            const ToolResult result = RunScript(strScript, WithFaults(std::string(pszCall) + ":1", kVirtualCard));
            EXPECT_EQ(1, result.nStatus);
            EXPECT_NE(std::string::npos, result.strErr.find("CZOQAudioInput::Stop(): m_WaveAudio.Stop() failed.\n"
                                                            "CWaveAudioIO: Close"))
                << result.strErr;
            EXPECT_NE(std::string::npos, result.strErr.find(std::string(pszCall) + "() failed with 1."));
            if (command[0] == "record") {
                EXPECT_EQ(4000u, ReadWave16(strRecording).samples.size());
            }
        }
    }
}

// A read that fails in the middle of a file is not its end: the run says so
// and exits with 1. A WAVE read fails on the platform's fault switch; a TIMIT
// file is removed or cut while it plays.
TEST(FailedRead, IsNotTheEndOfTheData)
{
    zoqtest::TempDir dir;
    const ToolResult wave = RunZoqain({"blocks", SamplePath("speech-8k.wav")}, WithFaults("mmioRead:40"));
    EXPECT_EQ(1, wave.nStatus);
    EXPECT_EQ(SamplePath("speech-8k.wav") + ": CZOQAudioInput::ContFileInput(): m_WaveFile.ReadDataBytes() failed.\n",
              wave.strErr);

    // The 16 kHz sample, told to be at 22050 Hz so that the card plays it.
    std::string strTimit;
    for (uint8_t byte : zoqtest::ReadBytes(SamplePath("speech-16k.sph")))
        strTimit += static_cast<char>(byte);
    strTimit.replace(strTimit.find("sample_rate -i 16000"), 20, "sample_rate -i 22050");
    const std::string strFile = dir.File("speech.sph");
    std::map<std::string, std::string> env = kVirtualCard;
    env["ZOQAIN_VIRTUAL_PACE"] = "realtime";
    for (const char* pszCut : {"rm", "truncate -s 20000"}) {
        SCOPED_TRACE(pszCut);
        zoqtest::WriteBytes(strFile, std::vector<uint8_t>(strTimit.begin(), strTimit.end()));
        const ToolResult timit =
            RunScript("timeout 20 \"$ZOQAIN\" play " + ShellQuoted(strFile) + " & pid=$!; sleep 0.5; " + pszCut + " " +
                          ShellQuoted(strFile) + "; wait $pid",
                      env);
        EXPECT_EQ(1, timit.nStatus);
        EXPECT_EQ(strFile + ": CZOQAudioInput::ContFileInput(): m_TimitFile.ReadDataBytes() failed.\n", timit.strErr);
    }
    // A WAVE file cut while it is played, or while blocks writes to a reader
    // that waits (the reader keeps the file open: removing it cuts nothing).
    const std::string strWave = dir.File("speech.wav");
    const std::string strPipe = ShellQuoted(dir.File("rows"));
    const std::string strSlowBlocks = "mkfifo " + strPipe + "; { sleep 1; cat; } <" + strPipe +
                                      " >/dev/null & timeout 20 \"$ZOQAIN\" blocks --ms 1 " + ShellQuoted(strWave) +
                                      " >" + strPipe;
    for (const std::string& strRun : {"timeout 20 \"$ZOQAIN\" play " + ShellQuoted(strWave), strSlowBlocks}) {
        SCOPED_TRACE(strRun);
        zoqtest::WriteBytes(strWave, zoqtest::ReadBytes(SamplePath("speech-8k.wav")));
        const ToolResult cut =
            RunScript(strRun + " & pid=$!; sleep 0.5; truncate -s 20000 " + ShellQuoted(strWave) + "; wait $pid", env);
        EXPECT_EQ(1, cut.nStatus);
        EXPECT_EQ(strWave + ": CZOQAudioInput::ContFileInput(): m_WaveFile.ReadDataBytes() failed.\n", cut.strErr);
    }
}

// A header's rate does not decide what is allocated: a block larger than the
// file's data (and than a mebibyte) is refused before anything is taken.
TEST(BoundedMemory, ABlockLargerThanTheFileIsRefused)
{
    zoqtest::TempDir dir;
    std::vector<uint8_t> wave = zoqtest::MakeWave16(8000, std::vector<int16_t>(8000, 3));
    const uint32_t nRate = 1073741824;
    for (int i = 0; i < 4; ++i)
        wave[24 + i] = static_cast<uint8_t>(nRate >> (8 * i));
    const std::string strWave = dir.File("fast.wav");
    zoqtest::WriteBytes(strWave, wave);
    std::string strTimit;
    for (uint8_t byte : zoqtest::ReadBytes(SamplePath("speech-16k.sph")))
        strTimit += static_cast<char>(byte);
    strTimit.replace(strTimit.find("sample_rate -i 16000"), 20, "sample_rate -i 2147483647");
    strTimit.erase(1000, 5);  // out of the header's padding
    const std::string strSphere = dir.File("fast.sph");
    zoqtest::WriteBytes(strSphere, std::vector<uint8_t>(strTimit.begin(), strTimit.end()));
    struct Case {
        std::string strFile, strMs, strSaid;
    };
    const Case cases[] = {
        {strWave, "999",
         ": a block of 999 ms at 1073741824 Hz (2145336164 bytes) is larger than the file's 16000 bytes of data\n"},
        {strSphere, "20",
         ": a block of 20 ms at 2147483647 Hz (85899346 bytes) is larger than the file's 246652 bytes of data\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strFile);
        const ToolResult result = RunZoqain({"blocks", "--ms", c.strMs, c.strFile});
        EXPECT_EQ(1, result.nStatus);
        EXPECT_EQ("zoqain: " + c.strFile + c.strSaid, result.strErr);
    }
    // A block larger than a short file, but small, is still one padded block.
    const ToolResult small = RunZoqain({"blocks", "--ms", "999", SpeechFile(dir, 100)});
    EXPECT_EQ(0, small.nStatus) << small.strErr;
}

// The virtual microphone reads its input as it plays: an endless stream
// through a pipe is recorded in bounded memory, and an input that is no WAVE
// file (endless zeros, a FIFO without a writer) is refused at once.
TEST(BoundedMemory, TheVirtualMicrophoneStreamsItsInput)
{
    zoqtest::TempDir dir;
    const std::string strRecording = dir.File("rec.wav");
    // A header that claims all the data there can be, then zeros for ever.
    std::vector<uint8_t> header = zoqtest::MakeWave16(8000, {});
    for (size_t nAt : {4u, 40u})
        for (int i = 0; i < 4; ++i)
            header[nAt + i] = 0xFF;
    const std::string strHeader = dir.File("header.bin");
    zoqtest::WriteBytes(strHeader, header);
    std::map<std::string, std::string> env = kVirtualCard;
    env["ZOQAIN_VIRTUAL_INPUT"] = "/dev/stdin";
    const ToolResult streamed =
        RunScript("(cat " + ShellQuoted(strHeader) + "; cat /dev/zero) | timeout 60 \"$ZOQAIN\" record " +
                      ShellQuoted(strRecording) + " --seconds 20",
                  env);
    EXPECT_EQ(0, streamed.nStatus) << streamed.strErr;
    EXPECT_EQ(std::vector<int16_t>(160000, 0), ReadWave16(strRecording).samples);

    const std::string strFifo = dir.File("fifo");
    ASSERT_EQ(0, mkfifo(strFifo.c_str(), 0666));
    for (const std::string& strInput : {std::string("/dev/zero"), strFifo}) {
        SCOPED_TRACE(strInput);
        env["ZOQAIN_VIRTUAL_INPUT"] = strInput;
        const ToolResult refused = RunScript("exec timeout 20 \"$ZOQAIN\" listen --seconds 1", env);
        EXPECT_EQ(1, refused.nStatus);
        EXPECT_NE(std::string::npos, refused.strErr.find("waveInOpen() failed")) << refused.strErr;
    }
}

TEST(FaultShim, ASwitchNoCallSiteChecksStopsTheRunBeforeItStarts)
{
    const ToolResult result = RunZoqain({"info", SamplePath("speech-8k.wav")}, WithFaults("mmioAscend:1,mmioread:1"));
    EXPECT_EQ(2, result.nStatus);
    EXPECT_NE(std::string::npos, result.strErr.find("\"mmioread\"")) << result.strErr;
    EXPECT_EQ("", result.strOut);
}
