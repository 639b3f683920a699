// The TIMIT reader on shorten-compressed SPHERE files, as WSJ and the other
// LDC corpora after TIMIT ship them: the header's facts are those of the
// decoded samples, blocks are the decoded samples as little-endian bytes,
// and a stream that is corrupt, cut or shorter than the header's count is a
// failed read with its cause.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "files/TimitFile.h"
#include "support/ShortenEncoder.h"
#include "support/TestSupport.h"

using zoqtest::OpenedFile;
using zoqtest::OpenForReading;

namespace {

typedef std::vector<uint8_t> Bytes;
typedef std::vector<int16_t> Samples;

Samples Wave(size_t n)
{
    Samples samples(n);
    for (size_t i = 0; i < n; ++i)
        samples[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000 + (i % 50 < 25 ? 3000 : -3000));
    return samples;
}

// Reads blocks of nBytes until the reader refuses one; the samples, and
// whether the last read failed, with its cause.
Samples ReadAll(CTimitFile& tf, LONG nBytes, bool* pFailed, std::string* pCause)
{
    Samples out;
    std::vector<char> buffer(static_cast<size_t>(nBytes));
    while (tf.ReadDataBytes(buffer.data(), nBytes) == nBytes) {
        for (LONG i = 0; i < nBytes; i += 2)
            out.push_back(static_cast<int16_t>(static_cast<uint8_t>(buffer[static_cast<size_t>(i)]) |
                                               static_cast<uint8_t>(buffer[static_cast<size_t>(i) + 1]) << 8));
    }
    *pFailed = tf.ReadFailed() == TRUE;
    *pCause = static_cast<LPCTSTR>(tf.GetReadError());
    return out;
}

// The file with a header field's text replaced; the header stays 1024 bytes.
Bytes WithField(const Bytes& file, const std::string& strFrom, const std::string& strTo)
{
    std::string strHeader(file.begin(), file.begin() + 1024);
    strHeader.replace(strHeader.find(strFrom), strFrom.size(), strTo);
    strHeader.resize(1024);
    Bytes out(strHeader.begin(), strHeader.end());
    out.insert(out.end(), file.begin() + 1024, file.end());
    return out;
}

class TimitShortenTest : public ::testing::Test {
protected:
    std::string Write(const Bytes& bytes)
    {
        const std::string path = m_dir.File("011c0201.wv1");
        zoqtest::WriteBytes(path, bytes);
        return path;
    }
    zoqtest::TempDir m_dir;
};

TEST_F(TimitShortenTest, GivesTheDecodedSamplesBlockByBlock)
{
    const Samples samples = Wave(16000);
    zoqtest::ShortenOptions bigEndian;
    bigEndian.nType = 3;
    for (const zoqtest::ShortenOptions& options : {zoqtest::ShortenOptions(), bigEndian}) {
        const std::string path = Write(zoqtest::ShortenSphere(16000, samples, options));
        CTimitFile tf;
        const OpenedFile o = OpenForReading(tf, path);
        ASSERT_TRUE(o.bOpened);
        EXPECT_TRUE(tf.IsShorten());
        EXPECT_EQ(16000u, o.dwRate);
        EXPECT_EQ(2u, o.dwBytesPerSample);
        EXPECT_EQ(16000u, o.dwSamples);
        bool bFailed = true;
        std::string strCause;
        // 20 ms blocks: 320 samples, 16000 of them exactly 50 blocks.
        EXPECT_EQ(samples, ReadAll(tf, 640, &bFailed, &strCause));
        EXPECT_FALSE(bFailed) << strCause;
        tf.Close();

        // The same file again, in blocks that straddle the stream's.
        ASSERT_TRUE(OpenForReading(tf, path).bOpened);
        const Samples again = ReadAll(tf, 2 * 777, &bFailed, &strCause);
        EXPECT_EQ(Samples(samples.begin(), samples.begin() + static_cast<long>(again.size())), again);
        EXPECT_EQ(16000u / 777 * 777, again.size());
        EXPECT_FALSE(bFailed) << strCause;
    }
}

TEST_F(TimitShortenTest, AStreamThatEndsEarlyOrIsCorruptIsAFailedReadWithItsCause)
{
    const Samples samples = Wave(8000);
    const Bytes good = zoqtest::ShortenSphere(16000, samples);
    Bytes cut(good.begin(), good.begin() + 1024 + static_cast<long>(good.size() - 1024) / 2);
    Bytes corrupt = good;
    std::memcpy(&corrupt[1024], "RIFF", 4);
    // A header that claims more samples than its stream holds.
    const Bytes more = WithField(good, "sample_count -i 8000\n", "sample_count -i 9000\n");
    struct Case {
        const char* pszName;
        Bytes file;
        std::string strCause;
    };
    const Case cases[] = {
        {"cut", cut, "the shorten stream ends before its quit command"},
        {"corrupt", corrupt, "not a shorten stream (no \"ajkg\" at its start)"},
        {"fewer samples than the header says", more,
         "the shorten stream ends after 8000 samples; the header says 9000"},
    };
    for (const Case& c : cases) {
        CTimitFile tf;
        ASSERT_TRUE(OpenForReading(tf, Write(c.file)).bOpened) << c.pszName;
        bool bFailed = false;
        std::string strCause;
        const Samples got = ReadAll(tf, 640, &bFailed, &strCause);
        EXPECT_TRUE(bFailed) << c.pszName;
        EXPECT_EQ(c.strCause, strCause) << c.pszName;
        EXPECT_EQ(Samples(samples.begin(), samples.begin() + static_cast<long>(got.size())), got) << c.pszName;
    }
}

// After the header's last sample the stream must end with its quit command:
// the samples are given, and anything else there fails the read with its cause.
TEST_F(TimitShortenTest, AStreamIsReadToItsQuitCommand)
{
    const Samples samples = Wave(1000);
    zoqtest::ShortenOptions noQuit, unknown, another;
    noQuit.ending = {};
    unknown.ending = {13, zoqtest::kShortenQuit};
    another.ending = {zoqtest::kShortenZero, zoqtest::kShortenQuit};
    const Bytes longer =
        WithField(zoqtest::ShortenSphere(16000, samples), "sample_count -i 1000\n", "sample_count -i 900\n");
    struct Case {
        const char* pszName;
        Bytes file;
        size_t nSamples;
        std::string strCause;
    };
    const Case cases[] = {
        {"quit", zoqtest::ShortenSphere(16000, samples), 1000, ""},
        {"no quit command", zoqtest::ShortenSphere(16000, samples, noQuit), 1000,
         "the shorten stream ends before its quit command"},
        {"an unknown command", zoqtest::ShortenSphere(16000, samples, unknown), 1000,
         "the shorten stream is corrupt: unknown command 13"},
        {"a block past the header's count", zoqtest::ShortenSphere(16000, samples, another), 1000,
         "the shorten stream holds more samples than the header's 1000"},
        {"more samples than the header's count", longer, 900,
         "the shorten stream holds more samples than the header's 900"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CTimitFile tf;
        ASSERT_TRUE(OpenForReading(tf, Write(c.file)).bOpened);
        std::vector<char> buffer(2 * c.nSamples);
        // The header's count at once: its last sample is in this read.
        ASSERT_EQ(static_cast<LONG>(buffer.size()), tf.ReadDataBytes(buffer.data(), static_cast<LONG>(buffer.size())));
        EXPECT_EQ(0, std::memcmp(buffer.data(), samples.data(), buffer.size()));
        EXPECT_EQ(!c.strCause.empty(), tf.ReadFailed() == TRUE);
        EXPECT_EQ(c.strCause, static_cast<LPCTSTR>(tf.GetReadError()));
    }
}

// A stream of two channels: each channel through the reader's decoding, in
// blocks that cut the stream's anywhere; without decoding, the frames as the
// component's protocol reads a stereo file, as one stream.
TEST_F(TimitShortenTest, GivesEachChannelOfAStreamOfSeveral)
{
    const Samples left = Wave(5000);
    Samples frames;
    for (size_t i = 0; i < left.size(); ++i) {
        frames.push_back(left[i]);
        frames.push_back(static_cast<int16_t>(-left[left.size() - 1 - i] / 2));
    }
    zoqtest::ShortenOptions stereo;
    stereo.nChannels = 2;
    const std::string path = Write(zoqtest::ShortenSphere(8000, frames, stereo));
    for (WORD wChannel : {0, 1, 2}) {
        SCOPED_TRACE(wChannel);
        CTimitFile tf;
        tf.SetDecoding(wChannel != 0, wChannel);
        const OpenedFile o = OpenForReading(tf, path);
        ASSERT_TRUE(o.bOpened);
        EXPECT_EQ(5000u, o.dwSamples);
        Samples expected = frames;
        if (wChannel != 0) {
            expected.clear();
            for (size_t i = wChannel - 1u; i < frames.size(); i += 2)
                expected.push_back(frames[i]);
        }
        bool bFailed = true;
        std::string strCause;
        const Samples got = ReadAll(tf, 2 * 250, &bFailed, &strCause);
        EXPECT_EQ(expected, got);
        EXPECT_FALSE(bFailed) << strCause;
    }
}

TEST_F(TimitShortenTest, AStreamOfOtherChannelsThanTheHeaderSaysIsAFailedRead)
{
    const Samples frames = Wave(2000);
    zoqtest::ShortenOptions stereo;
    stereo.nChannels = 2;
    const Bytes file = zoqtest::ShortenSphere(8000, frames, stereo);
    const Bytes cut(file.begin(), file.begin() + 1024 + static_cast<long>(file.size() - 1024) / 2);
    struct Case {
        const char* pszName;
        Bytes file;
        WORD wChannel;
        std::string strCause;
    };
    const Case cases[] = {
        {"header of one channel", WithField(file, "channel_count -i 2\n", "channel_count -i 1\n"), 0,
         "the shorten stream holds 2 channels; the header says 1"},
        {"header of three channels", WithField(file, "channel_count -i 2\n", "channel_count -i 3\n"), 3,
         "the shorten stream holds 2 channels; the header says 3"},
        {"cut, its second channel", cut, 2, "the shorten stream ends before its quit command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CTimitFile tf;
        tf.SetDecoding(c.wChannel != 0, c.wChannel);
        ASSERT_TRUE(OpenForReading(tf, Write(c.file)).bOpened);
        bool bFailed = false;
        std::string strCause;
        const Samples got = ReadAll(tf, 2 * 100, &bFailed, &strCause);
        EXPECT_TRUE(bFailed);
        EXPECT_EQ(c.strCause, strCause);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(frames[2 * i + 1], got[i]) << i;
    }
}

// Memory is the decoder's own: an hour's header over a short stream costs
// nothing until the stream runs out.
TEST_F(TimitShortenTest, AHeaderCountIsNeverTrustedForMemory)
{
    const Samples samples = Wave(1000);
    const Bytes file =
        WithField(zoqtest::ShortenSphere(16000, samples), "sample_count -i 1000\n", "sample_count -i 2000000000\n");
    CTimitFile tf;
    const OpenedFile o = OpenForReading(tf, Write(file));
    ASSERT_TRUE(o.bOpened);
    EXPECT_EQ(2000000000u, o.dwSamples);
    bool bFailed = false;
    std::string strCause;
    EXPECT_EQ(Samples(samples.begin(), samples.begin() + 960), ReadAll(tf, 320, &bFailed, &strCause));
    EXPECT_TRUE(bFailed);
    EXPECT_EQ("the shorten stream ends after 1000 samples; the header says 2000000000", strCause);
}

}  // namespace
