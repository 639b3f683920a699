// The readers' decoded samples, channel by channel, held to libsndfile's
// reading of the same file: fixtures written by sox, ffmpeg and libsndfile
// in every coding, channel count and byte order the readers decode. Codings
// of 16 bits or fewer must agree exactly; wider ones within half a 16-bit step.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "component/ZOQSession.h"
#include "files/TimitFile.h"
#include "files/WaveFile.h"
#include "support/BlockOracle.h"
#include "support/TestSupport.h"

namespace {

// Holds the samples that the WAVE and SPHERE readers decode, and the session's blocks made from
// them, against libsndfile's reading. SetUp writes the fixture's file into a temporary folder, by
// a shell command or through libsndfile, and skips the test when the tool is not installed. A
// reader gives one channel for each opening, so libsndfile's frames are first split by channel and
// the file is opened again for each channel and piece size. The fixture's bExact chooses between
// equality and a tolerance for rounding.
bool HasCommand(const char* pszName)
{
    return std::system((std::string("command -v ") + pszName + " >/dev/null 2>&1").c_str()) == 0;
}

// A signal that differs in every channel and reaches both ends of the scale.
std::vector<double> Signal(int nChannels, int nFrames)
{
    std::vector<double> frames(static_cast<size_t>(nChannels * nFrames));
    // Frames are interleaved: channel c of frame i is at i * nChannels + c. The factor 0.97 keeps
    // the peak near 31785 of 32768, so nothing clips. Odd channels also swell and fade, which
    // makes a swapped channel easy to tell.
    for (int i = 0; i < nFrames; ++i)
        for (int c = 0; c < nChannels; ++c)
            frames[static_cast<size_t>(i * nChannels + c)] =
                0.97 * std::sin(0.013 * (c + 1) * i + c) * (c % 2 == 0 ? 1.0 : std::cos(0.0021 * i));
    return frames;
}

void WriteWithSndfile(const std::string& strPath, int nFormat, int nChannels)
{
    SF_INFO info = {};
    info.samplerate = 8000;
    info.channels = nChannels;
    info.format = nFormat;
    SNDFILE* pFile = sf_open(strPath.c_str(), SFM_WRITE, &info);
    // There is no handle to ask after a failed open, so the error text is fetched with a null one.
    ASSERT_NE(nullptr, pFile) << sf_strerror(nullptr);
    const std::vector<double> frames = Signal(nChannels, 3001);
    // The count is in frames, not in single values. 3001 is a multiple of neither piece size, so
    // the last read of a file is always a short one.
    ASSERT_EQ(3001, sf_writef_double(pFile, frames.data(), 3001));
    // Closing completes the header and flushes the data; the file must not be read before that.
    sf_close(pFile);
}

// libsndfile's reading: each channel's samples on the 16-bit scale.
std::vector<std::vector<double>> ReadWithSndfile(const std::string& strPath)
{
    // libsndfile wants the format field to be zero when it opens a file for reading, unless the
    // file is raw.
    SF_INFO info = {};
    SNDFILE* pFile = sf_open(strPath.c_str(), SFM_READ, &info);
    EXPECT_NE(nullptr, pFile) << strPath << ": " << sf_strerror(nullptr);
    // A function with a return value cannot use ASSERT. The empty result stops the test at its
    // comparison of the channel count.
    if (pFile == nullptr)
        return {};
    // Asks for values from -1 to 1 whatever the file's width, so one factor of 32768 below brings
    // them all to the 16-bit scale. A 16-bit sample of 12345 comes back as exactly 12345.
    sf_command(pFile, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    std::vector<double> frames(static_cast<size_t>(info.frames * info.channels));
    EXPECT_EQ(info.frames, sf_readf_double(pFile, frames.data(), info.frames));
    sf_close(pFile);
    std::vector<std::vector<double>> channels(static_cast<size_t>(info.channels));
    // The remainder gives the channel: in a stereo file value 5 belongs to the second one.
    for (size_t i = 0; i < frames.size(); ++i)
        channels[i % channels.size()].push_back(frames[i] * 32768.0);
    return channels;
}

// dwSamples is the count the reader announces on opening, samples what it then delivered. The
// tests compare both, so a read that ends early shows.
struct Decoded {
    bool bOpened = false;
    DWORD dwBytesPerSample = 0;
    DWORD dwSamples = 0;
    std::vector<int16_t> samples;
};

// A template, since it is used with both reader classes. They have to offer SetDecoding, OpenRead,
// ReadDataBytes and Close with matching arguments.
template <class Reader>
Decoded ReadDecoded(Reader& reader, const std::string& strPath, WORD wChannel, LONG lPiece)
{
    Decoded decoded;
    // Must come before OpenRead, which is where a channel that is not there or a coding that is
    // not decoded gets refused.
    reader.SetDecoding(TRUE, wChannel);
    DWORD dwRate = 0;
    decoded.bOpened = reader.OpenRead(strPath.c_str(), &dwRate, &decoded.dwBytesPerSample, &decoded.dwSamples) != 0;
    if (!decoded.bOpened)
        return decoded;
    std::vector<int16_t> piece(static_cast<size_t>(lPiece));
    // The TIMIT reader gives only whole pieces: the last one is asked for as it is.
    for (DWORD dwLeft = decoded.dwSamples; dwLeft > 0;) {
        // In samples, while ReadDataBytes counts bytes, two for each decoded sample. For 3001
        // samples in pieces of 1000 the loop asks for 1000 three times and then for 1.
        const LONG lWanted = static_cast<LONG>(std::min<DWORD>(dwLeft, static_cast<DWORD>(lPiece)));
        const LONG lRead = reader.ReadDataBytes(reinterpret_cast<char*>(piece.data()), 2 * lWanted);
        // An error or an early end leaves the loop instead of repeating it for ever; the samples
        // then fall short of dwSamples.
        if (lRead <= 0)
            break;
        decoded.samples.insert(decoded.samples.end(), piece.begin(), piece.begin() + lRead / 2);
        dwLeft -= static_cast<DWORD>(lRead / 2);
    }
    reader.Close();
    return decoded;
}

Decoded ReadEitherReader(const std::string& strPath, WORD wChannel, LONG lPiece = 1000)
{
    // SPHERE files begin with NIST and WAVE files with RIFF, so the first byte is enough to choose
    // the reader. An empty file throws in at().
    if (zoqtest::ReadBytes(strPath).at(0) == 'N') {
        CTimitFile reader;
        return ReadDecoded(reader, strPath, wChannel, lPiece);
    }
    CWaveFile reader;
    return ReadDecoded(reader, strPath, wChannel, lPiece);
}

struct Fixture {
    const char* pszName;
    std::string strMake;  // a shell command that writes $F, or "" for libsndfile
    int nSndfileFormat;  // the format libsndfile writes, when strMake is ""
    int nChannels;
    bool bExact;  // 16 bits or fewer: libsndfile's values exactly
};

const char kSox[] = "sox -n -r 8000 -c ";
const char kTones[] = " synth 0.4 sine 300-2900 sine 520 sine 1100 square 75 gain -0.3";
const char kFfmpeg[] = "ffmpeg -v error -y -f lavfi -i 'sine=f=330:d=0.4:r=8000,volume=0.9' -af ";

std::string Sox(int nChannels, const std::string& strCoding, const char* pszType = "wav")
{
    // The $F stays in the text for the shell to fill in; SetUp sets it in front of the command.
    // The double quotes keep a path with blanks in one piece.
    return kSox + std::to_string(nChannels) + " " + strCoding + " -t " + pszType + " \"$F\"" + kTones;
}

// ffmpeg's channels made from one tone each way, so that they differ.
std::string Ffmpeg(int nChannels, const std::string& strCodec)
{
    // The source is a mono tone, so the other channels are made from it with different factors.
    // Two channels get the stereo layout and any other number gets three, so nChannels has to be 2
    // or 3.
    const std::string strPan = nChannels == 2 ? "'pan=stereo|c0=c0|c1=-0.5*c0'" : "'pan=3c|c0=c0|c1=-0.7*c0|c2=0.3*c0'";
    return kFfmpeg + strPan + " -c:a " + strCodec + " -f wav \"$F\"";
}

std::vector<Fixture> Fixtures()
{
    // Rows made by a command leave the libsndfile format at 0, and rows without a command must
    // give one. bExact is false for the 24-bit, 32-bit, float and double codings, where rounding
    // to 16 bits can differ. nChannels must be what the file really holds, because the test
    // compares it.
    return {
        {"sox 16-bit stereo", Sox(2, "-b 16"), 0, 2, true},
        {"sox u-law stereo", Sox(2, "-e u-law"), 0, 2, true},
        {"sox A-law mono", Sox(1, "-e a-law"), 0, 1, true},
        {"sox 8-bit stereo", Sox(2, "-b 8"), 0, 2, true},
        {"sox 24-bit three channels", Sox(3, "-b 24"), 0, 3, false},
        {"sox 32-bit stereo", Sox(2, "-b 32"), 0, 2, false},
        {"sox float stereo", Sox(2, "-e floating-point -b 32"), 0, 2, false},
        {"sox double mono", Sox(1, "-e floating-point -b 64"), 0, 1, false},
        {"sox SPHERE 16-bit stereo", Sox(2, "-b 16", "sph"), 0, 2, true},
        {"sox SPHERE 16-bit big-endian stereo", Sox(2, "-b 16 -B", "sph"), 0, 2, true},
        {"sox SPHERE u-law stereo", Sox(2, "-e u-law", "sph"), 0, 2, true},
        {"ffmpeg 16-bit three channels", Ffmpeg(3, "pcm_s16le"), 0, 3, true},
        {"ffmpeg u-law stereo", Ffmpeg(2, "pcm_mulaw"), 0, 2, true},
        {"ffmpeg A-law stereo", Ffmpeg(2, "pcm_alaw"), 0, 2, true},
        {"ffmpeg 8-bit stereo", Ffmpeg(2, "pcm_u8"), 0, 2, true},
        {"ffmpeg 24-bit stereo", Ffmpeg(2, "pcm_s24le"), 0, 2, false},
        {"ffmpeg 32-bit stereo", Ffmpeg(2, "pcm_s32le"), 0, 2, false},
        {"ffmpeg float stereo", Ffmpeg(2, "pcm_f32le"), 0, 2, false},
        {"ffmpeg double stereo", Ffmpeg(2, "pcm_f64le"), 0, 2, false},
        {"libsndfile extensible 16-bit stereo", "", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2, true},
        {"libsndfile extensible u-law stereo", "", SF_FORMAT_WAVEX | SF_FORMAT_ULAW, 2, true},
        {"libsndfile extensible 24-bit stereo", "", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2, false},
        {"libsndfile extensible float stereo", "", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 2, false},
        {"libsndfile 8-bit mono", "", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, true},
        {"libsndfile SPHERE 16-bit big-endian stereo", "", SF_FORMAT_NIST | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 2, true},
        {"libsndfile SPHERE u-law stereo", "", SF_FORMAT_NIST | SF_FORMAT_ULAW, 2, true},
        {"libsndfile SPHERE A-law mono", "", SF_FORMAT_NIST | SF_FORMAT_ALAW, 1, true},
        {"libsndfile SPHERE 8-bit stereo", "", SF_FORMAT_NIST | SF_FORMAT_PCM_S8, 2, true},
        {"libsndfile SPHERE 24-bit little-endian stereo", "", SF_FORMAT_NIST | SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE, 2,
         false},
        {"libsndfile SPHERE 32-bit big-endian mono", "", SF_FORMAT_NIST | SF_FORMAT_PCM_32 | SF_ENDIAN_BIG, 1, false},
    };
}

class DecodedReading : public ::testing::TestWithParam<Fixture> {
protected:
    void SetUp() override
    {
        const Fixture& f = GetParam();
        m_strFile = m_dir.File("fixture");
        if (f.strMake.empty()) {
            WriteWithSndfile(m_strFile, f.nSndfileFormat, f.nChannels);
            // No tool is needed for these files, so the checks for a command do not apply.
            return;
        }
        // The command line begins with the name of its tool, so testing its start is enough to
        // know which one to look for.
        const char* pszTool = f.strMake.rfind("sox", 0) == 0 ? "sox" : "ffmpeg";
        // A missing tool is no failure: the skip in SetUp also keeps the test's body from running
        // without a file.
        if (!HasCommand(pszTool))
            GTEST_SKIP() << pszTool << " is missing";
        // F is set in the same shell just before the command that uses it. The single quotes hold
        // as long as the path has none of its own.
        ASSERT_EQ(0, std::system(("F='" + m_strFile + "'; " + f.strMake).c_str())) << f.strMake;
    }

    zoqtest::TempDir m_dir;
    std::string m_strFile;
};

std::string FixtureName(const ::testing::TestParamInfo<Fixture>& info)
{
    std::string strName;
    // Test names may hold letters, digits and underscores, so sox 16-bit stereo becomes
    // sox_16_bit_stereo. Two fixtures must still differ after this. The cast is needed because
    // isalnum is undefined for negative characters.
    for (const char* p = info.param.pszName; *p != '\0'; ++p)
        strName += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return strName;
}

}  // namespace

TEST_P(DecodedReading, EveryChannelIsLibsndfilesReading)
{
    const Fixture& f = GetParam();
    const std::vector<std::vector<double>> truth = ReadWithSndfile(m_strFile);
    // Checked first, because the loop below takes one entry of truth for each channel of the
    // fixture.
    ASSERT_EQ(static_cast<size_t>(f.nChannels), truth.size());
    for (int c = 1; c <= f.nChannels; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        // A piece of 1000 samples, and one of 7000 that takes several of the decoder's own.
        for (LONG lPiece : {1000, 7000}) {
            const Decoded decoded = ReadEitherReader(m_strFile, static_cast<WORD>(c), lPiece);
            ASSERT_TRUE(decoded.bOpened);
            EXPECT_EQ(2u, decoded.dwBytesPerSample);
            const std::vector<double>& expected = truth[static_cast<size_t>(c - 1)];
            ASSERT_EQ(expected.size(), decoded.dwSamples);
            ASSERT_EQ(expected.size(), decoded.samples.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                // Full scale, 1.0 in a float file, would be 32768, one more than 16 bits can hold.
                // The lower end, -32768, fits and needs no limit.
                const double dWant = std::min(expected[i], 32767.0);
                if (f.bExact)
                    ASSERT_EQ(dWant, decoded.samples[i]) << "sample " << i;
                else
                    ASSERT_LE(std::abs(dWant - decoded.samples[i]), 0.5) << "sample " << i;
            }
        }
    }
    // No channel of several, and one past the last, are refused.
    EXPECT_EQ(f.nChannels == 1, ReadEitherReader(m_strFile, 0).bOpened);
    // Channels count from 1, so in a stereo file 3 is the first that must be refused.
    EXPECT_FALSE(ReadEitherReader(m_strFile, static_cast<WORD>(f.nChannels + 1)).bOpened);
}

// The session's blocks are those of the channel's samples, as from a mono file.
TEST_P(DecodedReading, TheSessionsBlocksAreTheChannelsSamplesMeanRemoved)
{
    const Fixture& f = GetParam();
    // The last channel, so that in a file of several a session that took the first one would give
    // different blocks.
    const int nChannel = f.nChannels;
    const Decoded decoded = ReadEitherReader(m_strFile, static_cast<WORD>(nChannel));
    ASSERT_TRUE(decoded.bOpened);
    CZOQSession::Settings settings;
    settings.strFile = m_strFile;
    settings.nChannel = nChannel;
    CZOQSession session(settings);
    std::vector<float> delivered;
    // Next is called until it gives a block that tests false. The blocks are joined into one run
    // of samples for the comparison.
    while (CZOQSession::Block block = session.Next())
        delivered.insert(delivered.end(), block.begin(), block.end());
    // The expected blocks are cut at the session's own block length, because the mean is taken
    // block by block and another length would give other values.
    EXPECT_EQ(zoqtest::MeanRemovedBlocks(decoded.samples, static_cast<size_t>(session.BlockSamples())), delivered);
}

// Each fixture is run through both tests above, and its file is made anew for each of them.
INSTANTIATE_TEST_SUITE_P(SoxFfmpegAndLibsndfile, DecodedReading, ::testing::ValuesIn(Fixtures()), FixtureName);

// Without decoding the readers give the file's own widths, as the component's
// protocol reads them; a coding they do not decode is refused when decoding.
TEST(DecodedReadingRefusals, TheProtocolsReadingStaysAndUndecodedCodingsAreRefused)
{
    zoqtest::TempDir dir;
    const std::string strUlaw = dir.File("ulaw.wav"), strAdpcm = dir.File("adpcm.wav"), strGsm = dir.File("gsm.wav");
    WriteWithSndfile(strUlaw, SF_FORMAT_WAV | SF_FORMAT_ULAW, 2);
    WriteWithSndfile(strAdpcm, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1);
    WriteWithSndfile(strGsm, SF_FORMAT_WAV | SF_FORMAT_GSM610, 1);
    CWaveFile reader;
    DWORD dwRate = 0, dwBytesPerSample = 0, dwSamples = 0;
    // SetDecoding has not been called on this reader, so it reports the file as stored: one byte
    // for a u-law sample.
    ASSERT_TRUE(reader.OpenRead(strUlaw.c_str(), &dwRate, &dwBytesPerSample, &dwSamples));
    EXPECT_EQ(1u, dwBytesPerSample);
    // Without decoding no channel is picked, and the count covers both: 2 times 3001 is 6002.
    EXPECT_EQ(2u * 3001, dwSamples);
    reader.Close();
    for (const std::string& strFile : {strAdpcm, strGsm}) {
        SCOPED_TRACE(strFile);
        EXPECT_FALSE(ReadEitherReader(strFile, 1).bOpened);
        // For a mono file that can be decoded, channel 0 is accepted. Here it is refused as well,
        // so the coding decides and not the channel.
        EXPECT_FALSE(ReadEitherReader(strFile, 0).bOpened);
    }
}
