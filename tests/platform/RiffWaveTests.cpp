// The one RIFF WAVE header writing and reading: the bytes a header is made
// of, and the chunks found again, also on a pipe, which is read forward only
// and without waiting for more than is asked for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TestSupport.h"
#include "win/RiffWave.h"

namespace {

typedef std::vector<uint8_t> Bytes;

HMMIO Open(const std::string& path, DWORD dwFlags)
{
    return mmioOpenA(const_cast<LPSTR>(path.c_str()), NULL, dwFlags);
}

}  // namespace

// The header of a file being written, with the sizes of its samples so far
// put in one write, is the header of a file that holds just those; the rest
// goes on at the end, and the ascents complete it.
TEST(RiffWave, WritesTheHeaderOfAMonoPcmFileWithAFormatOfEitherLength)
{
    zoqtest::TempDir dir;
    const Bytes first = zoqtest::SampleBytes({1, -2, 3});
    const Bytes rest = zoqtest::SampleBytes({-4, 5});
    Bytes samples = first;
    samples.insert(samples.end(), rest.begin(), rest.end());
    for (DWORD cbFormat : {16u, 17u, 18u}) {
        SCOPED_TRACE(cbFormat);
        const std::string path = dir.File("out.wav");
        HMMIO h = Open(path, MMIO_ALLOCBUF | MMIO_CREATE | MMIO_WRITE);
        ASSERT_NE(nullptr, h);
        BYTE format[RIFFWAVE_PCM_FORMAT_BYTES];
        riffWavePcmFormat(format, 11025, 2);
        MMCKINFO ckRiff, ckData;
        ASSERT_EQ(MMSYSERR_NOERROR, riffWaveCreate(h, &ckRiff, &ckData, format, cbFormat));
        ASSERT_EQ(static_cast<LONG>(first.size()),
                  mmioWrite(h, reinterpret_cast<const char*>(first.data()), static_cast<LONG>(first.size())));
        const DWORD dwEnd = ckData.dwDataOffset + static_cast<DWORD>(first.size());
        ASSERT_EQ(MMSYSERR_NOERROR, mmioFlush(h, 0));
        ASSERT_EQ(MMSYSERR_NOERROR, riffWavePutSizes(h, &ckRiff, &ckData, format, cbFormat, dwEnd));
        EXPECT_EQ(static_cast<LONG>(dwEnd), mmioSeek(h, 0, SEEK_CUR));
        ASSERT_EQ(MMSYSERR_NOERROR, mmioFlush(h, 0));
        EXPECT_EQ(zoqtest::MakeWave(11025, 1, 16, first, cbFormat), zoqtest::ReadBytes(path));
        // Chunks other than the ones made for this format are refused, and nothing is written.
        MMCKINFO ckOther = ckData;
        ckOther.dwDataOffset += 2;
        EXPECT_EQ(static_cast<MMRESULT>(MMIOERR_CANNOTWRITE),
                  riffWavePutSizes(h, &ckRiff, &ckData, format, cbFormat + 2, dwEnd));
        EXPECT_EQ(static_cast<MMRESULT>(MMIOERR_CANNOTWRITE),
                  riffWavePutSizes(h, &ckRiff, &ckOther, format, cbFormat, dwEnd));
        EXPECT_EQ(static_cast<MMRESULT>(MMIOERR_CANNOTWRITE),
                  riffWavePutSizes(h, &ckRiff, &ckData, format, cbFormat, ckData.dwDataOffset - 1));
        ASSERT_EQ(MMSYSERR_NOERROR, mmioFlush(h, 0));
        EXPECT_EQ(zoqtest::MakeWave(11025, 1, 16, first, cbFormat), zoqtest::ReadBytes(path));
        ASSERT_EQ(static_cast<LONG>(rest.size()),
                  mmioWrite(h, reinterpret_cast<const char*>(rest.data()), static_cast<LONG>(rest.size())));
        ASSERT_EQ(MMSYSERR_NOERROR, mmioAscend(h, &ckData, 0));
        ASSERT_EQ(MMSYSERR_NOERROR, mmioAscend(h, &ckRiff, 0));
        ASSERT_EQ(MMSYSERR_NOERROR, mmioClose(h, 0));
        Bytes expected = zoqtest::MakeWave(11025, 1, 16, samples, cbFormat);
        EXPECT_EQ(expected, zoqtest::ReadBytes(path));
    }
}

TEST(RiffWave, FindsTheChunksOfAPipeForwardAndWaitsForNoMoreThanItIsAsked)
{
    zoqtest::TempDir dir;
    const std::string path = dir.File("fifo");
    ASSERT_EQ(0, mkfifo(path.c_str(), 0666));
    // Held open for writing while the header is read, so that the pipe does not end.
    const int fdWrite = open(path.c_str(), O_RDWR);
    ASSERT_GE(fdWrite, 0);
    HMMIO h = Open(path, MMIO_ALLOCBUF | MMIO_READ);
    ASSERT_NE(nullptr, h);
    // A list larger than the reading buffer before the format, then the first samples.
    Bytes header = zoqtest::MakeWave16(8000, std::vector<int16_t>(50, 7));
    Bytes list;
    zoqtest::PutTag(list, "LIST");
    zoqtest::PutU32(list, 40000);
    list.resize(list.size() + 40000, 'l');
    header.insert(header.begin() + 12, list.begin(), list.end());
    const uint32_t nRiffSize = static_cast<uint32_t>(header.size() - 8);
    for (int i = 0; i < 4; ++i)
        header[4 + i] = static_cast<uint8_t>(nRiffSize >> (8 * i));
    ASSERT_EQ(static_cast<ssize_t>(header.size()), write(fdWrite, header.data(), header.size()));

    MMCKINFO ckRiff, ckFormat, ckData;
    ASSERT_EQ(MMSYSERR_NOERROR, riffWaveDescendRiffHere(h, &ckRiff));
    ASSERT_EQ(MMSYSERR_NOERROR, riffWaveDescendFormat(h, &ckFormat, &ckRiff));
    EXPECT_EQ(16u, ckFormat.cksize);
    ASSERT_TRUE(riffWaveSkip(h, &ckFormat));
    ASSERT_EQ(MMSYSERR_NOERROR, riffWaveDescendData(h, &ckData, &ckRiff));
    EXPECT_EQ(100u, ckData.cksize);
    // All there is, with the writer still there: no wait for a bufferful.
    char got[200];
    EXPECT_EQ(100, mmioRead(h, got, 100));
    EXPECT_EQ(7, got[0]);
    ASSERT_EQ(3, write(fdWrite, "end", 3));
    close(fdWrite);
    EXPECT_EQ(3, mmioRead(h, got, 200));
    EXPECT_EQ(0, mmioRead(h, got, 200));
    // Going back is not possible on a pipe: the read fails.
    EXPECT_NE(-1, mmioSeek(h, static_cast<LONG>(ckData.dwDataOffset), SEEK_SET));
    EXPECT_EQ(-1, mmioRead(h, got, 1));
    EXPECT_EQ(MMSYSERR_NOERROR, mmioClose(h, 0));

    // A stream of zeros holds no RIFF chunk where it starts, and is not searched for one.
    h = Open("/dev/zero", MMIO_ALLOCBUF | MMIO_READ);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(static_cast<MMRESULT>(MMIOERR_CHUNKNOTFOUND), riffWaveDescendRiffHere(h, &ckRiff));
    EXPECT_EQ(MMSYSERR_NOERROR, mmioClose(h, 0));
}
