// The WAVE reader and writer: the exact bytes of a recording, the files it
// reads, the malformed ones it refuses, and what a recording without a sample
// leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "files/WaveFile.h"
#include "support/TestSupport.h"
#include "win/FaultInjection.h"

using zoqtest::MakeFormat;
using zoqtest::MakeWave;
using zoqtest::OpenedFile;
using zoqtest::OpenForReading;
using zoqtest::PutTag;
using zoqtest::PutU16;
using zoqtest::PutU32;
using zoqtest::TempDir;

namespace fs = std::filesystem;

namespace {

typedef std::vector<uint8_t> Bytes;

// Every byte ReadDataBytes delivers, in pieces of nPiece, until it reports -1.
Bytes ReadToEnd(CWaveFile& wf, LONG nPiece = 7)
{
    Bytes out;
    std::vector<char> piece(static_cast<size_t>(nPiece));
    for (;;) {
        LONG n = wf.ReadDataBytes(piece.data(), nPiece);
        if (n == -1)
            return out;
        EXPECT_GT(n, 0);
        EXPECT_LE(n, nPiece);
        out.insert(out.end(), piece.begin(), piece.begin() + n);
    }
}

Bytes Counting(size_t n)
{
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(i * 7 + 1);
    return out;
}

Bytes Chunk(const char* id, const Bytes& contents, bool bPad = true)
{
    Bytes out;
    PutTag(out, id);
    PutU32(out, static_cast<uint32_t>(contents.size()));
    out.insert(out.end(), contents.begin(), contents.end());
    if (bPad && (contents.size() & 1))
        out.push_back(0);
    return out;
}

// A RIFF WAVE file of the given chunks; the RIFF size is their total unless
// given.
Bytes Riff(const std::vector<Bytes>& chunks, int64_t nRiffSize = -1, const char* form = "WAVE")
{
    Bytes body;
    PutTag(body, form);
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes out;
    PutTag(out, "RIFF");
    PutU32(out, static_cast<uint32_t>(nRiffSize >= 0 ? nRiffSize : static_cast<int64_t>(body.size())));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Fmt16(uint32_t rate = 8000)
{
    return Chunk("fmt ", MakeFormat(1, rate, 2, 16));
}

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Records the given pieces into path and closes the file.
void Record(const std::string& path, DWORD dwRate, const std::vector<Bytes>& pieces)
{
    CWaveFile wf;
    ASSERT_TRUE(wf.OpenWrite(path.c_str(), dwRate, 2));
    for (const Bytes& p : pieces)
        ASSERT_EQ(static_cast<LONG>(p.size()),
                  wf.WriteDataBytes(reinterpret_cast<const char*>(p.data()), static_cast<LONG>(p.size())));
    wf.Close();
}

uint32_t U32At(const Bytes& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The header read through a handle the caller opened gives what OpenRead
// gave, refuses what it refused, and leaves the handle open and the reader
// free; a reader already open refuses it.
void ExpectHeaderAsOpenReadGives(const std::string& path, const OpenedFile& opened)
{
    HMMIO hmmio = mmioOpen(const_cast<LPSTR>(path.c_str()), NULL, MMIO_ALLOCBUF | MMIO_READ);
    ASSERT_NE(nullptr, hmmio);
    // The position away from the start, as the type's detection leaves it.
    char first = 0;
    mmioRead(hmmio, &first, 1);
    CWaveFile wf;
    OpenedFile r;
    r.bOpened = wf.ReadHeader(hmmio, path.c_str(), &r.dwRate, &r.dwBytesPerSample, &r.dwSamples);
    EXPECT_EQ(opened.bOpened, r.bOpened);
    EXPECT_EQ(opened.dwRate, r.dwRate);
    EXPECT_EQ(opened.dwBytesPerSample, r.dwBytesPerSample);
    EXPECT_EQ(opened.dwSamples, r.dwSamples);
    EXPECT_EQ(0, mmioSeek(hmmio, 0, SEEK_SET));
    EXPECT_EQ(-1, wf.ReadDataBytes(&first, 1));
    if (opened.bOpened) {
        CWaveFile busy;
        OpenedFile held = OpenForReading(busy, path);
        ASSERT_TRUE(held.bOpened);
        EXPECT_FALSE(busy.ReadHeader(hmmio, path.c_str(), &r.dwRate, &r.dwBytesPerSample, &r.dwSamples));
        busy.Close();
        EXPECT_TRUE(OpenForReading(wf, path).bOpened);
        wf.Close();
    }
    EXPECT_EQ(0u, mmioClose(hmmio, 0));
}

class WaveFileTest : public ::testing::Test {
protected:
    void TearDown() override { zoq::fault::Reset(); }
    TempDir m_dir;
};

}  // namespace

// A recording is the 46-byte header, the bytes in call order and, for an odd
// count, one zero pad byte counted in the RIFF size only.
TEST_F(WaveFileTest, RecordingHasTheExactLayout)
{
    for (size_t n : {size_t(2), size_t(6), size_t(3), size_t(40001)}) {
        SCOPED_TRACE(n);
        const std::string path = m_dir.File("rec.wav");
        Bytes data = Counting(n);
        Bytes first(data.begin(), data.begin() + static_cast<long>(n / 2));
        Bytes second(data.begin() + static_cast<long>(n / 2), data.end());
        Record(path, 11025, {first, second});

        Bytes file = zoqtest::ReadBytes(path);
        ASSERT_EQ(46 + n + (n & 1), file.size());
        EXPECT_EQ(MakeWave(11025, 1, 16, data, 18), file);
        EXPECT_EQ(38 + n + (n & 1), U32At(file, 4));
        EXPECT_EQ(18u, U32At(file, 16));
        EXPECT_EQ(22050u, U32At(file, 28));
        EXPECT_EQ(n, U32At(file, 42));
        EXPECT_EQ(Bytes(data), Bytes(file.begin() + 46, file.begin() + 46 + static_cast<long>(n)));
    }
}

// The format record follows the width given: the byte rate is a 32-bit
// product, block alignment and bits per sample keep their low 16 bits.
TEST_F(WaveFileTest, FormatRecordFollowsTheSampleWidth)
{
    struct Case {
        int nBytesPerSample;
        uint32_t nByteRate;
        uint16_t nBlockAlign, nBits;
    };
    const Case cases[] = {{1, 11025, 1, 8}, {2, 22050, 2, 16}, {0x10000001, 11025u * 0x10000001u, 1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nBytesPerSample);
        const std::string path = m_dir.File("w.wav");
        CWaveFile wf;
        ASSERT_TRUE(wf.OpenWrite(path.c_str(), 11025, c.nBytesPerSample));
        ASSERT_EQ(2, wf.WriteDataBytes("ab", 2));
        wf.Close();
        Bytes file = zoqtest::ReadBytes(path);
        ASSERT_EQ(48u, file.size());
        EXPECT_EQ(11025u, U32At(file, 24));
        EXPECT_EQ(c.nByteRate, U32At(file, 28));
        EXPECT_EQ(c.nBlockAlign, file[32] | (file[33] << 8));
        EXPECT_EQ(c.nBits, file[34] | (file[35] << 8));
    }
}

TEST_F(WaveFileTest, RecordingReadsBack)
{
    const std::string path = m_dir.File("rec.wav");
    Bytes data = Counting(1000);
    Record(path, 8000, {data});
    CWaveFile wf;
    OpenedFile r = OpenForReading(wf, path);
    ASSERT_TRUE(r.bOpened);
    EXPECT_EQ(8000u, r.dwRate);
    EXPECT_EQ(2u, r.dwBytesPerSample);
    EXPECT_EQ(500u, r.dwSamples);
    EXPECT_EQ(data, ReadToEnd(wf));
    wf.Close();
    EXPECT_TRUE(Exists(path));
}

// What a file may hold around its two chunks, and what the three fields give.
TEST_F(WaveFileTest, ReadsEveryFormatChunkAndSkipsOtherChunks)
{
    const Bytes data = Counting(1001);
    const Bytes list = Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'a', 'b', 0, 0});
    const Bytes odd = Chunk("junk", Bytes{1, 2, 3});
    struct Case {
        const char* name;
        Bytes file;
        DWORD dwRate, dwBytesPerSample, dwSamples;
    };
    const Case cases[] = {
        {"16-byte fmt", Riff({Chunk("fmt ", MakeFormat(1, 8000, 2, 16, 16)), Chunk("data", data)}), 8000, 2, 500},
        {"18-byte fmt", Riff({Chunk("fmt ", MakeFormat(1, 16000, 2, 16, 18)), Chunk("data", data)}), 16000, 2, 500},
        {"40-byte fmt", Riff({Chunk("fmt ", MakeFormat(1, 22050, 2, 16, 40)), Chunk("data", data)}), 22050, 2, 500},
        {"14-byte fmt", Riff({Chunk("fmt ", MakeFormat(1, 8000, 2, 16, 14)), Chunk("data", data)}), 8000, 2, 500},
        {"odd fmt with pad", Riff({Chunk("fmt ", MakeFormat(1, 8000, 2, 16, 17)), Chunk("data", data)}), 8000, 2, 500},
        {"chunks around", Riff({list, Fmt16(), odd, list, Chunk("data", data), list}), 8000, 2, 500},
        {"8-bit mono", Riff({Chunk("fmt ", MakeFormat(1, 11025, 1, 8)), Chunk("data", data)}), 11025, 1, 1001},
        {"16-bit stereo", Riff({Chunk("fmt ", MakeFormat(2, 8000, 4, 16)), Chunk("data", data)}), 8000, 2, 500},
        {"any format tag", MakeWave(8000, 1, 16, data), 8000, 2, 500},
        {"block alignment below channels", Riff({Chunk("fmt ", MakeFormat(4, 8000, 2, 16)), Chunk("data", data)}), 8000,
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.File("in.wav");
        zoqtest::WriteBytes(path, c.file);
        CWaveFile wf;
        OpenedFile r = OpenForReading(wf, path);
        ASSERT_TRUE(r.bOpened);
        EXPECT_EQ(c.dwRate, r.dwRate);
        EXPECT_EQ(c.dwBytesPerSample, r.dwBytesPerSample);
        EXPECT_EQ(c.dwSamples, r.dwSamples);
        Bytes delivered = ReadToEnd(wf, 100);
        ASSERT_GE(delivered.size(), data.size());
        EXPECT_EQ(data, Bytes(delivered.begin(), delivered.begin() + static_cast<long>(data.size())));
        wf.Close();
        EXPECT_EQ(c.file, zoqtest::ReadBytes(path));
    }
}

// Malformed files are refused or read within the file; none may crash or
// ask for memory for its format.
TEST_F(WaveFileTest, MalformedFilesAreRefusedOrReadSafely)
{
    const Bytes data = Counting(64);
    const Bytes good = Riff({Chunk("LIST", Bytes{'I', 'N', 'F', 'O'}), Fmt16(), Chunk("data", data)});
    auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
    Bytes hugeFmt = Riff({Fmt16(), Chunk("data", data)});
    hugeFmt[16] = 0xF0, hugeFmt[17] = 0xFF, hugeFmt[18] = 0xFF, hugeFmt[19] = 0xFF;
    Bytes fmtPastEnd = Riff({Fmt16(), Chunk("data", data)});
    fmtPastEnd[16] = static_cast<uint8_t>(fmtPastEnd.size());
    Bytes dataPastEnd = Riff({Fmt16(), Chunk("data", data)});
    dataPastEnd[40] = 0x00, dataPastEnd[41] = 0x10;  // 4096 claimed, 64 there
    Bytes listPastEnd = Riff({Chunk("LIST", Bytes{'I', 'N', 'F', 'O'}), Fmt16(), Chunk("data", data)});
    listPastEnd[17] = 0x40;
    Bytes zeroChannels = Riff({Chunk("fmt ", MakeFormat(0, 8000, 2, 16)), Chunk("data", data)});

    struct Case {
        const char* name;
        Bytes file;
        bool bOpens;
    };
    const Case cases[] = {
        {"four bytes RIFF", Bytes{'R', 'I', 'F', 'F'}, false},
        {"empty file", Bytes{}, false},
        {"cut after RIFF size", cut(8), false},
        {"cut after form type", cut(12), false},
        {"cut after LIST", cut(24), false},
        {"cut after fmt header", cut(32), false},
        {"cut after fmt", cut(48), false},
        {"cut after data header", cut(56), true},
        {"cut inside data", cut(80), true},
        {"not WAVE", Riff({Fmt16(), Chunk("data", data)}, -1, "AVI "), false},
        {"RIFF size below form type", Riff({Fmt16(), Chunk("data", data)}, 2), false},
        {"RIFF size past the end", Riff({Fmt16(), Chunk("data", data)}, 0x7FFFFFF0), true},
        {"RIFF ends before data", Riff({Fmt16(), Chunk("data", data)}, 4 + 24), false},
        {"huge fmt size", hugeFmt, false},
        {"fmt size past the end", fmtPastEnd, false},
        {"fmt shorter than 14", Riff({Chunk("fmt ", MakeFormat(1, 8000, 2, 16, 12)), Chunk("data", data)}), false},
        {"zero channels", zeroChannels, false},
        {"LIST size past the end", listPastEnd, false},
        {"data size past the end", dataPastEnd, true},
        {"odd chunk with pad", Riff({Chunk("junk", Bytes{1, 2, 3}), Fmt16(), Chunk("data", data)}), true},
        {"odd chunk without pad", Riff({Chunk("junk", Bytes{1, 2, 3}, false), Fmt16(), Chunk("data", data)}), false},
        {"data before fmt", Riff({Chunk("data", data), Fmt16()}), false},
        {"no data", Riff({Fmt16()}), false},
        {"empty data", Riff({Fmt16(), Chunk("data", Bytes{})}), true},
        {"no fmt", Riff({Chunk("data", data)}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.File("bad.wav");
        zoqtest::WriteBytes(path, c.file);
        CWaveFile wf;
        zoq::fault::Arm("GlobalAlloc", 0);
        OpenedFile r = OpenForReading(wf, path);
        // The format is read into the reader's own bytes: nothing is asked for.
        EXPECT_EQ(0u, zoq::fault::Calls("GlobalAlloc"));
        zoq::fault::Reset();
        EXPECT_EQ(c.bOpens, r.bOpened != FALSE);
        if (r.bOpened) {
            EXPECT_LE(ReadToEnd(wf).size(), c.file.size());
        }
        wf.Close();
        EXPECT_EQ(c.file, zoqtest::ReadBytes(path));
        ExpectHeaderAsOpenReadGives(path, r);
    }
    // Whatever the cut, the reader stays within the file.
    for (size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        const std::string path = m_dir.File("cut.wav");
        zoqtest::WriteBytes(path, cut(n));
        CWaveFile wf;
        if (OpenForReading(wf, path).bOpened) {
            EXPECT_LE(ReadToEnd(wf, 3).size(), n);
        }
        wf.Close();
    }
}

// A file longer than 32-bit positions reach, up to the 4 GB that RIFF sizes
// describe, opens like any other and reads on across 2^31. Sparse, so it
// takes no room on the disk.
TEST_F(WaveFileTest, FileBeyondTwoGigabytesOpensAndReadsAcrossTheLimit)
{
    const std::string path = m_dir.File("long.wav");
    const int64_t nLength = int64_t(3) << 30;
    const uint32_t nDataBytes = static_cast<uint32_t>(nLength - 44);
    Bytes header = Riff({Fmt16(16000)}, static_cast<int64_t>(nLength - 8));
    PutTag(header, "data");
    PutU32(header, nDataBytes);
    ASSERT_EQ(44u, header.size());
    const Bytes marker = Counting(64);
    const int64_t nMarkerAt = INT32_MAX - 31;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(44, pwrite(fd, header.data(), header.size(), 0));
    ASSERT_EQ(64, pwrite(fd, marker.data(), marker.size(), nMarkerAt));
    ASSERT_EQ(0, ftruncate(fd, nLength));
    close(fd);

    CWaveFile wf;
    OpenedFile r = OpenForReading(wf, path);
    ASSERT_TRUE(r.bOpened);
    EXPECT_EQ(16000u, r.dwRate);
    EXPECT_EQ(nDataBytes / 2, r.dwSamples);
    ASSERT_EQ(1, wf.SetReadPos(static_cast<LONG>(nMarkerAt - 44)));
    char buffer[64];
    ASSERT_EQ(64, wf.ReadDataBytes(buffer, 64));
    EXPECT_EQ(marker, Bytes(buffer, buffer + 64));
    wf.Close();
}

TEST_F(WaveFileTest, OpenStateRules)
{
    const std::string in = m_dir.File("in.wav");
    const std::string out = m_dir.File("out.wav");
    const Bytes data = Counting(20);
    zoqtest::WriteBytes(in, MakeWave(8000, 1, 16, data));
    char buffer[8];
    DWORD a, b, c;

    CWaveFile reader;
    ASSERT_TRUE(OpenForReading(reader, in).bOpened);
    EXPECT_FALSE(reader.OpenRead(in.c_str(), &a, &b, &c));
    EXPECT_FALSE(reader.OpenWrite(out.c_str(), 8000, 2));
    EXPECT_FALSE(Exists(out));
    EXPECT_EQ(-1, reader.WriteDataBytes("ab", 2));
    EXPECT_EQ(4, reader.ReadDataBytes(buffer, 4));
    EXPECT_EQ(1, reader.SetReadPos(0));
    EXPECT_EQ(4, reader.ReadDataBytes(buffer, 4));
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), Bytes(buffer, buffer + 4));
    EXPECT_EQ(0, reader.SetReadPos(-2));
    EXPECT_EQ(0, reader.SetReadPos(INT32_MIN));
    EXPECT_EQ(1, reader.SetReadPos(18));
    EXPECT_EQ(2, reader.ReadDataBytes(buffer, 8));
    EXPECT_EQ(-1, reader.ReadDataBytes(buffer, 8));
    EXPECT_EQ(-1, reader.ReadDataBytes(buffer, 8));
    EXPECT_EQ(-1, reader.SetReadPos(0));
    reader.Close();
    reader.Close();

    CWaveFile writer;
    ASSERT_TRUE(writer.OpenWrite(out.c_str(), 8000, 2));
    EXPECT_FALSE(writer.OpenRead(in.c_str(), &a, &b, &c));
    EXPECT_FALSE(writer.OpenWrite(in.c_str(), 8000, 2));
    EXPECT_EQ(-1, writer.ReadDataBytes(buffer, 4));
    EXPECT_EQ(-1, writer.SetReadPos(0));
    EXPECT_EQ(2, writer.WriteDataBytes("ab", 2));
    writer.Close();
    EXPECT_EQ(48u, zoqtest::ReadBytes(out).size());
    EXPECT_EQ(MakeWave(8000, 1, 16, data), zoqtest::ReadBytes(in));

    CWaveFile never;
    never.Close();
}

TEST_F(WaveFileTest, NamesLongerThan259CharactersAreRefused)
{
    // A real folder, so that a name that got through would be created.
    std::string folder = m_dir.File(std::string(200, 'd'));
    ASSERT_TRUE(fs::create_directory(folder));
    const size_t nPrefix = folder.size() + 1;
    ASSERT_LT(nPrefix, 250u);
    const std::string fits = folder + "/" + std::string(259 - nPrefix, 'f');
    const std::string tooLong = folder + "/" + std::string(260 - nPrefix, 'l');
    ASSERT_EQ(259u, fits.size());

    CWaveFile wf;
    DWORD a, b, c;
    EXPECT_FALSE(wf.OpenWrite(tooLong.c_str(), 8000, 2));
    EXPECT_FALSE(Exists(tooLong));
    zoqtest::WriteBytes(tooLong, MakeWave(8000, 1, 16, Counting(4)));
    EXPECT_FALSE(wf.OpenRead(tooLong.c_str(), &a, &b, &c));
    wf.Close();
    EXPECT_TRUE(Exists(tooLong));

    Record(fits, 8000, {Counting(4)});
    ASSERT_TRUE(wf.OpenRead(fits.c_str(), &a, &b, &c));
    EXPECT_EQ(2u, c);
    wf.Close();
}

// A recording without a sample leaves its path as it was: nothing new, an old
// file untouched; devices, pipes and links stay whoever runs the test.
TEST_F(WaveFileTest, ARecordingWithoutSamplesLeavesItsPathAsItWas)
{
    enum Kind { regular, existing, withData, device, fifo, link };
    struct Case {
        const char* name;
        Kind kind;
        bool bRemains;
    };
    const Case cases[] = {
        {"regular file, nothing written", regular, false},
        {"file that existed before", existing, true},
        {"file with data", withData, true},
        {"device node", device, true},
        {"FIFO", fifo, true},
        {"symbolic link to a file", link, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.File(std::string("target-") + std::to_string(c.kind));
        int nReader = -1;
        switch (c.kind) {
        case existing: zoqtest::WriteBytes(path, Counting(100)); break;
        case device:
            // The numbers of the null device, in our own folder.
            if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                std::cout << "mknod not permitted (" << strerror(errno) << "): device case skipped\n";
                continue;
            }
            break;
        case fifo:
            ASSERT_EQ(0, mkfifo(path.c_str(), 0666));
            nReader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(nReader, 0);
            break;
        case link:
            zoqtest::WriteBytes(m_dir.File("linked"), Bytes{});
            ASSERT_EQ(0, symlink(m_dir.File("linked").c_str(), path.c_str()));
            break;
        default: break;
        }
        CWaveFile wf;
        BOOL bOpened = wf.OpenWrite(path.c_str(), 8000, 2);
        if (c.kind == withData) {
            ASSERT_TRUE(bOpened);
            ASSERT_EQ(2, wf.WriteDataBytes("ab", 2));
        }
        wf.Close();
        EXPECT_EQ(c.bRemains, Exists(path));
        if (c.kind == existing) {
            EXPECT_EQ(Counting(100), zoqtest::ReadBytes(path));
        }
        if (nReader >= 0)
            close(nReader);
    }
}

// A failed write closes the file with the sizes of what came before it, so
// Close keeps a valid file; a recording that fails before its first sample
// leaves the file it was to replace.
TEST_F(WaveFileTest, FailedWriteKeepsWhatWasWritten)
{
    const std::string path = m_dir.File("rec.wav");
    const Bytes first = Counting(4001);
    CWaveFile wf;
    ASSERT_TRUE(wf.OpenWrite(path.c_str(), 8000, 2));
    ASSERT_EQ(4001, wf.WriteDataBytes(reinterpret_cast<const char*>(first.data()), 4001));
    zoq::fault::Arm("mmioWrite", 1);
    EXPECT_EQ(-1, wf.WriteDataBytes("abcd", 4));
    zoq::fault::Reset();
    EXPECT_EQ(-1, wf.WriteDataBytes("abcd", 4));
    wf.Close();
    EXPECT_EQ(MakeWave(8000, 1, 16, first, 18), zoqtest::ReadBytes(path));

    ASSERT_TRUE(wf.OpenWrite(path.c_str(), 8000, 2));
    zoq::fault::Arm("mmioWrite", 1);
    EXPECT_EQ(-1, wf.WriteDataBytes("abcd", 4));
    zoq::fault::Reset();
    wf.Close();
    EXPECT_EQ(MakeWave(8000, 1, 16, first, 18), zoqtest::ReadBytes(path));
    EXPECT_EQ(1, std::distance(fs::directory_iterator(m_dir.Path()), {}));
}

// A real write error: the file may not grow past a limit. The bytes that
// reached the disk are kept, with sizes (and pad byte) that describe them.
TEST_F(WaveFileTest, WriteErrorOnTheDiskKeepsAValidFile)
{
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    void (*pfnSaved)(int) = signal(SIGXFSZ, SIG_IGN);
    const Bytes piece = Counting(3000);
    for (rlim_t nLimit : {rlim_t(30000), rlim_t(30001)}) {
        SCOPED_TRACE(nLimit);
        const std::string path = m_dir.File("full.wav");
        CWaveFile wf;
        ASSERT_TRUE(wf.OpenWrite(path.c_str(), 8000, 2));
        struct rlimit limit = saved;
        limit.rlim_cur = nLimit;
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
        int nWrites = 0;
        while (nWrites < 100 && wf.WriteDataBytes(reinterpret_cast<const char*>(piece.data()), 3000) == 3000)
            ++nWrites;
        EXPECT_LT(nWrites, 100);
        EXPECT_EQ(-1, wf.WriteDataBytes("ab", 2));
        wf.Close();
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));

        Bytes file = zoqtest::ReadBytes(path);
        ASSERT_GE(file.size(), 46u);
        const uint32_t nData = U32At(file, 42);
        EXPECT_EQ(file.size() - 8, U32At(file, 4));
        // The pad byte of an odd count is there unless the disk refused it.
        EXPECT_TRUE(file.size() == 46 + nData + (nData & 1) || ((nData & 1) && file.size() == 46 + nData));
        EXPECT_GE(nData, 3000u * static_cast<uint32_t>(nWrites) - 16384u);
        CWaveFile reader;
        OpenedFile r = OpenForReading(reader, path);
        ASSERT_TRUE(r.bOpened);
        EXPECT_EQ(nData / 2, r.dwSamples);
        Bytes delivered = ReadToEnd(reader, 3000);
        for (size_t i = 0; i < nData; ++i)
            ASSERT_EQ(piece[i % 3000], delivered[i]) << i;
        reader.Close();
    }
    signal(SIGXFSZ, pfnSaved);
}

TEST_F(WaveFileTest, FailedOpensReleaseEverythingAndLeaveThePathAsItWas)
{
    for (const char* call :
         {"GlobalAlloc", "GlobalLock", "mmioOpen", "mmioOpen.create", "mmioCreateChunk", "mmioWrite"}) {
        SCOPED_TRACE(call);
        const std::string path = m_dir.File("w.wav");
        zoqtest::WriteBytes(path, Counting(10));
        CWaveFile wf;
        zoq::fault::Arm(call, 1);
        EXPECT_FALSE(wf.OpenWrite(path.c_str(), 8000, 2));
        zoq::fault::Reset();
        wf.Close();
        EXPECT_EQ(Counting(10), zoqtest::ReadBytes(path));
        EXPECT_EQ(1, std::distance(fs::directory_iterator(m_dir.Path()), {}));
        ASSERT_TRUE(wf.OpenWrite(path.c_str(), 8000, 2));
        wf.Close();
    }
    const std::string in = m_dir.File("r.wav");
    const Bytes file = MakeWave(8000, 1, 16, Counting(10));
    zoqtest::WriteBytes(in, file);
    // Every step of the open, each seek and read included.
    const std::pair<const char*, unsigned> readCases[] = {{"mmioOpen", 1},    {"mmioDescend", 1}, {"mmioDescend", 2},
                                                          {"mmioDescend", 3}, {"mmioRead", 1},    {"mmioRead", 2},
                                                          {"mmioSeek", 1},    {"mmioSeek", 2},    {"mmioSeek", 3},
                                                          {"mmioSeek", 4}};
    for (const auto& [call, nth] : readCases) {
        SCOPED_TRACE(std::string(call) + " #" + std::to_string(nth));
        CWaveFile wf;
        zoq::fault::Arm(call, nth);
        EXPECT_FALSE(OpenForReading(wf, in).bOpened);
        zoq::fault::Reset();
        wf.Close();
        EXPECT_EQ(file, zoqtest::ReadBytes(in));
        EXPECT_TRUE(OpenForReading(wf, in).bOpened);
        wf.Close();
    }
}

// A growing recording is on the disk with its sizes once a second of audio,
// so that it reads whole up to there while it is still open (or after its
// program died); the bytes since stay out of the sizes until the next time.
TEST_F(WaveFileTest, AGrowingRecordingIsReadableUpToItsLastSecond)
{
    const std::string path = m_dir.File("growing.wav");
    const Bytes second = Counting(16000);
    CWaveFile wf;
    ASSERT_TRUE(wf.OpenWrite(path.c_str(), 8000, 2));
    ASSERT_EQ(16000, wf.WriteDataBytes(reinterpret_cast<const char*>(second.data()), 16000));
    ASSERT_EQ(4, wf.WriteDataBytes("abcd", 4));
    EXPECT_EQ(MakeWave(8000, 1, 16, second, 18), zoqtest::ReadBytes(path));
    CWaveFile reader;
    OpenedFile r = OpenForReading(reader, path);
    ASSERT_TRUE(r.bOpened);
    EXPECT_EQ(8000u, r.dwSamples);
    reader.Close();
    EXPECT_TRUE(wf.Close());
    Bytes all = second;
    all.insert(all.end(), {'a', 'b', 'c', 'd'});
    EXPECT_EQ(MakeWave(8000, 1, 16, all, 18), zoqtest::ReadBytes(path));
}

// A save whose sizes do not reach the file ends the recording there: the
// write and Close report it, and the file keeps every byte that reached it,
// with sizes that say so.
TEST_F(WaveFileTest, ASaveWhoseSizesFailEndsTheRecordingWithTheSizesOfWhatReachedTheFile)
{
    const Bytes first = Counting(100);
    const Bytes second = Counting(16000);
    Bytes all = first;
    all.insert(all.end(), second.begin(), second.end());
    // Counted from the second piece on: its own write, then the save's data and sizes.
    const std::pair<const char*, unsigned> cases[] = {{"mmioWrite", 2}, {"mmioFlush", 2}};
    for (const auto& [call, nth] : cases) {
        SCOPED_TRACE(call);
        const std::string path = m_dir.File("rec.wav");
        CWaveFile wf;
        ASSERT_TRUE(wf.OpenWrite(path.c_str(), 8000, 2));
        ASSERT_EQ(100, wf.WriteDataBytes(reinterpret_cast<const char*>(first.data()), 100));
        zoq::fault::Arm(call, nth);
        EXPECT_EQ(-1, wf.WriteDataBytes(reinterpret_cast<const char*>(second.data()), 16000));
        zoq::fault::Reset();
        EXPECT_FALSE(wf.Close());
        EXPECT_EQ(MakeWave(8000, 1, 16, all, 18), zoqtest::ReadBytes(path));
    }
}

// A file cut or emptied while it is read: the read that comes short of what
// the file held at the open is a failed read; a header that claims more than
// the file held then ends at the file's end, as before.
TEST_F(WaveFileTest, AReadShortOfWhatTheFileHeldAtOpenFails)
{
    const std::string path = m_dir.File("cut.wav");
    const Bytes data = Counting(80000);
    struct Case {
        const char* name;
        uint64_t nCutTo;  // the file's length after the first read
        bool bFails;
    };
    const Case cases[] = {
        {"cut in the data", 46 + 40000, true},
        {"emptied", 0, true},
        {"not cut", 46 + 80000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zoqtest::WriteBytes(path, MakeWave(8000, 1, 16, data));
        CWaveFile wf;
        ASSERT_TRUE(OpenForReading(wf, path).bOpened);
        std::vector<char> piece(50000);
        ASSERT_EQ(2000, wf.ReadDataBytes(piece.data(), 2000));
        fs::resize_file(path, c.nCutTo);
        // Beyond the read window: the reader must go to the file.
        EXPECT_EQ(c.bFails ? -1 : 50000, wf.ReadDataBytes(piece.data(), 50000));
        EXPECT_EQ(c.bFails, wf.ReadFailed());
        wf.Close();
    }
    // Stated as 16000 bytes, holding 8000 from the start: the end, not a failure.
    Bytes shortFile = MakeWave(8000, 1, 16, Counting(8000));
    shortFile[40] = 0x80;
    shortFile[41] = 0x3E;
    zoqtest::WriteBytes(path, shortFile);
    CWaveFile wf;
    ASSERT_TRUE(OpenForReading(wf, path).bOpened);
    EXPECT_EQ(Counting(8000), ReadToEnd(wf, 3000));
    EXPECT_FALSE(wf.ReadFailed());
}

// What a recording into a pipe leaves in the pipe: its whole header at once,
// with the sizes of the bytes it was to hold or the streamed form, then the
// samples. Close answers whether the pipe holds what its header states.
struct PipedRecording {
    Bytes bytes;
    LONG lLastWrite = 0;
    BOOL bClosed = FALSE;
};

PipedRecording RecordIntoPipe(DWORD dwStated, const std::vector<Bytes>& writes)
{
    int fds[2];
    EXPECT_EQ(0, pipe(fds));
    PipedRecording recording;
    CWaveFile wf;
    const std::string path = "/dev/fd/" + std::to_string(fds[1]);
    EXPECT_TRUE(dwStated == 0 ? wf.OpenWrite(path.c_str(), 8000, 2) : wf.OpenWrite(path.c_str(), 8000, 2, dwStated));
    for (const Bytes& write : writes)
        recording.lLastWrite =
            wf.WriteDataBytes(reinterpret_cast<const char*>(write.data()), static_cast<LONG>(write.size()));
    recording.bClosed = wf.Close();
    close(fds[1]);
    char piece[4096];
    for (ssize_t n; (n = read(fds[0], piece, sizeof piece)) > 0;)
        recording.bytes.insert(recording.bytes.end(), piece, piece + n);
    close(fds[0]);
    return recording;
}

TEST_F(WaveFileTest, ARecordingIntoAPipeStatesItsSizesInItsHeader)
{
    const Bytes data = Counting(40);
    const PipedRecording streamed = RecordIntoPipe(0, {data});
    EXPECT_TRUE(streamed.bClosed);
    ASSERT_EQ(46u + 40u, streamed.bytes.size());
    EXPECT_EQ(0xFFFFFFFFu, U32At(streamed.bytes, 4));
    EXPECT_EQ(0xFFFFFFFFu, U32At(streamed.bytes, 42));
    EXPECT_EQ(data, Bytes(streamed.bytes.begin() + 46, streamed.bytes.end()));

    const PipedRecording sized =
        RecordIntoPipe(40, {Bytes(data.begin(), data.begin() + 20), Bytes(data.begin() + 20, data.end())});
    EXPECT_TRUE(sized.bClosed);
    EXPECT_EQ(MakeWave(8000, 1, 16, data, 18), sized.bytes);
}

// A pipe cannot be given other sizes afterwards: fewer bytes than stated is
// a close that failed, and a byte beyond them is refused.
TEST_F(WaveFileTest, APipeThatHoldsOtherThanItsHeaderStatesFails)
{
    const PipedRecording shorter = RecordIntoPipe(40, {Counting(20)});
    EXPECT_EQ(20, shorter.lLastWrite);
    EXPECT_FALSE(shorter.bClosed);
    const PipedRecording longer = RecordIntoPipe(40, {Counting(20), Counting(22)});
    EXPECT_EQ(-1, longer.lLastWrite);
    EXPECT_FALSE(longer.bClosed);
    EXPECT_EQ(46u + 20u, longer.bytes.size());
}
