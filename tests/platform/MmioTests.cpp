// The buffered RIFF services beyond what the WAVE reader uses: list chunks,
// the next chunk without a search, positions, and the deleting open.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "support/TestSupport.h"
#include "win/FaultInjection.h"
#include "win/Mmio.h"

using zoqtest::TempDir;

namespace {

typedef std::vector<uint8_t> Bytes;

HMMIO Open(const std::string& path, DWORD dwFlags)
{
    // mmioOpenA takes a non-const string, hence the cast.
    return mmioOpenA(const_cast<LPSTR>(path.c_str()), NULL, dwFlags);
}

}  // namespace

// RIFF("TEST", LIST("INFO", "abc "(3, padded)), "data"(4)) written chunk by
// chunk, then found again by every search form.
TEST(Mmio, WrittenListsAreFoundByEverySearch)
{
    TempDir dir;
    const std::string path = dir.File("list.riff");
    HMMIO h = Open(path, MMIO_ALLOCBUF | MMIO_CREATE | MMIO_WRITE);
    ASSERT_NE(nullptr, h);
    MMCKINFO riff = {}, list = {}, odd = {}, data = {};
    riff.fccType = mmioFOURCC('T', 'E', 'S', 'T');
    list.fccType = mmioFOURCC('I', 'N', 'F', 'O');
    odd.ckid = mmioFOURCC('a', 'b', 'c', ' ');
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    ASSERT_EQ(0u, mmioCreateChunk(h, &riff, MMIO_CREATERIFF));
    ASSERT_EQ(0u, mmioCreateChunk(h, &list, MMIO_CREATELIST));
    ASSERT_EQ(0u, mmioCreateChunk(h, &odd, 0));
    ASSERT_EQ(3, mmioWrite(h, "xyz", 3));
    ASSERT_EQ(0u, mmioAscend(h, &odd, 0));
    ASSERT_EQ(0u, mmioAscend(h, &list, 0));
    ASSERT_EQ(0u, mmioCreateChunk(h, &data, 0));
    ASSERT_EQ(4, mmioWrite(h, "1234", 4));
    ASSERT_EQ(0u, mmioAscend(h, &data, 0));
    ASSERT_EQ(0u, mmioAscend(h, &riff, 0));
    EXPECT_EQ(3u, odd.cksize);
    EXPECT_EQ(16u, list.cksize);
    EXPECT_EQ(40u, riff.cksize);
    ASSERT_EQ(0u, mmioClose(h, 0));
    const std::string expected = std::string("RIFF(\0\0\0TESTLIST\x10\0\0\0INFOabc \3\0\0\0xyz\0data\4\0\0\0"
                                             "1234",
                                             48);
    EXPECT_EQ(Bytes(expected.begin(), expected.end()), zoqtest::ReadBytes(path));

    h = Open(path, MMIO_ALLOCBUF | MMIO_READ);
    ASSERT_NE(nullptr, h);
    MMCKINFO found = {};
    found.fccType = mmioFOURCC('T', 'E', 'S', 'T');
    ASSERT_EQ(0u, mmioDescend(h, &found, NULL, MMIO_FINDRIFF));
    EXPECT_EQ(8u, found.dwDataOffset);
    MMCKINFO parent = found;
    MMCKINFO next = {};
    ASSERT_EQ(0u, mmioDescend(h, &next, &parent, 0));
    EXPECT_EQ(FOURCC_LIST, next.ckid);
    EXPECT_EQ(list.fccType, next.fccType);
    EXPECT_EQ(12, mmioSeek(h, 12, SEEK_SET));
    MMCKINFO info = {};
    info.fccType = mmioFOURCC('I', 'N', 'F', 'O');
    ASSERT_EQ(0u, mmioDescend(h, &info, &parent, MMIO_FINDLIST));
    ASSERT_EQ(0u, mmioDescend(h, &next, &info, 0));
    EXPECT_EQ(odd.ckid, next.ckid);
    char buffer[8];
    // Reads do not stop at a chunk's end.
    ASSERT_EQ(8, mmioRead(h, buffer, 8));
    EXPECT_EQ(0, memcmp("xyz\0data", buffer, 8));
    ASSERT_EQ(0u, mmioAscend(h, &next, 0));
    EXPECT_EQ(36, mmioSeek(h, 0, SEEK_CUR));
    EXPECT_EQ(MMIOERR_CHUNKNOTFOUND, mmioDescend(h, &next, &info, 0));
    EXPECT_EQ(48, mmioSeek(h, 0, SEEK_END));
    EXPECT_EQ(0, mmioRead(h, buffer, 8));
    EXPECT_EQ(-1, mmioSeek(h, -49, SEEK_CUR));
    EXPECT_EQ(-1, mmioWrite(h, "x", 1));
    EXPECT_EQ(0u, mmioClose(h, 0));
}

TEST(Mmio, LargeAndSmallTransfersMeetInOrder)
{
    TempDir dir;
    const std::string path = dir.File("big.bin");
    Bytes bytes(200000);
    // i * 31 alone repeats every 256 bytes; adding i / 256 makes neighbouring blocks differ, so a
    // shifted or repeated block shows.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + i / 256);
    HMMIO h = Open(path, MMIO_ALLOCBUF | MMIO_CREATE | MMIO_WRITE);
    ASSERT_NE(nullptr, h);
    // Sizes run 1, 4, 13 and on up to 40000, mixing small writes with large ones. The reads below
    // use another series, 7, 36, 181, so their edges fall elsewhere.
    for (size_t at = 0, n = 1; at < bytes.size(); at += n, n = n * 3 % 40000 + 1) {
        n = std::min(n, bytes.size() - at);
        ASSERT_EQ(static_cast<LONG>(n), mmioWrite(h, reinterpret_cast<const char*>(&bytes[at]), static_cast<LONG>(n)));
    }
    ASSERT_EQ(0u, mmioClose(h, 0));
    EXPECT_EQ(bytes, zoqtest::ReadBytes(path));

    h = Open(path, MMIO_ALLOCBUF | MMIO_READ);
    ASSERT_NE(nullptr, h);
    Bytes back(bytes.size());
    for (size_t at = 0, n = 7; at < back.size(); at += n, n = n * 5 % 30000 + 1) {
        n = std::min(n, back.size() - at);
        ASSERT_EQ(static_cast<LONG>(n), mmioRead(h, reinterpret_cast<char*>(&back[at]), static_cast<LONG>(n)));
    }
    EXPECT_EQ(bytes, back);
    EXPECT_EQ(0u, mmioClose(h, 0));
}

// Pieces that the buffer holds whole come in place, the others through
// mmioRead, in one order; each tells how much the buffer holds past it, which
// the next piece then comes from in place or not; a writer's bytes never come
// in place.
TEST(Mmio, ReadsInPlaceWhereTheBufferHoldsThePiece)
{
    TempDir dir;
    const std::string path = dir.File("big.bin");
    Bytes bytes(300000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 29 + i / 251);
    zoqtest::WriteBytes(path, bytes);
    HMMIO h = Open(path, MMIO_ALLOCBUF | MMIO_READ);
    ASSERT_NE(nullptr, h);
    Bytes back;
    size_t nInPlace = 0, nCopied = 0;
    LPCSTR pHeld = nullptr;  // past the last piece that came in place, and how much the buffer held there
    LONG lHeld = -1;
    for (size_t at = 0, n = 320; at < bytes.size(); at += n, n = n == 320 ? 22050 : 320) {
        n = std::min(n, bytes.size() - at);
        LPCSTR pData = nullptr;
        LONG lAfter = -1;
        const LONG lInPlace = mmioReadInPlace(h, static_cast<LONG>(n), &pData, &lAfter);
        ASSERT_TRUE(lInPlace == 0 || lInPlace == static_cast<LONG>(n)) << lInPlace;
        if (pHeld != nullptr) {
            ASSERT_EQ(lHeld >= static_cast<LONG>(n), lInPlace > 0) << "at " << at;
            if (lInPlace > 0) {
                ASSERT_EQ(pHeld, pData);
            }
        }
        pHeld = lInPlace > 0 ? pData + n : nullptr;
        lHeld = lInPlace > 0 ? lAfter : -1;
        if (lInPlace > 0) {
            back.insert(back.end(), pData, pData + n);
            ++nInPlace;
            continue;
        }
        Bytes piece(n);
        ASSERT_EQ(static_cast<LONG>(n), mmioRead(h, reinterpret_cast<char*>(piece.data()), static_cast<LONG>(n)));
        back.insert(back.end(), piece.begin(), piece.end());
        ++nCopied;
    }
    EXPECT_EQ(bytes, back);
    EXPECT_GT(nInPlace, 0u);
    EXPECT_GT(nCopied, 0u);
    LPCSTR pData = nullptr;
    EXPECT_EQ(0, mmioReadInPlace(h, 1, &pData)) << "nothing is held past the end";
    EXPECT_EQ(0u, mmioClose(h, 0));

    h = Open(dir.File("out.bin"), MMIO_ALLOCBUF | MMIO_CREATE | MMIO_READWRITE);
    ASSERT_NE(nullptr, h);
    ASSERT_EQ(4, mmioWrite(h, "abcd", 4));
    ASSERT_EQ(0, mmioSeek(h, 0, SEEK_SET));
    EXPECT_EQ(0, mmioReadInPlace(h, 4, &pData));
    EXPECT_EQ(0u, mmioClose(h, 0));
    EXPECT_EQ(-1, mmioReadInPlace(nullptr, 4, &pData));
}

// Whole pieces come in place as many at a time as the buffer holds, at most
// as many as asked; the rest of the file through mmioRead, in one order. The
// last pieces given back come again; what the buffer no longer holds cannot be
// given back. While a fault is armed a call takes one piece, and meets the
// fault point once.
TEST(Mmio, ReadsManyPiecesInPlaceAndTakesBackTheLast)
{
    TempDir dir;
    const std::string path = dir.File("big.bin");
    Bytes bytes(100000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + i / 257);
    zoqtest::WriteBytes(path, bytes);
    HMMIO h = Open(path, MMIO_ALLOCBUF | MMIO_READ);
    ASSERT_NE(nullptr, h);
    const LONG kPiece = 320;
    Bytes back;
    size_t nCalls = 0, nMany = 0;
    while (back.size() + kPiece <= bytes.size()) {
        LPCSTR pData = nullptr;
        LONG lAfter = -1;
        const LONG nPieces = mmioReadPiecesInPlace(h, kPiece, 7, &pData, &lAfter);
        ASSERT_GE(nPieces, 0);
        ASSERT_LE(nPieces, 7);
        ++nCalls;
        if (nPieces == 0) {
            Bytes piece(static_cast<size_t>(kPiece));
            ASSERT_EQ(kPiece, mmioRead(h, reinterpret_cast<char*>(piece.data()), kPiece));
            back.insert(back.end(), piece.begin(), piece.end());
            continue;
        }
        ASSERT_TRUE(nPieces == 7 || lAfter < kPiece) << "a call takes all it may";
        nMany += nPieces > 1 ? 1 : 0;
        if (nCalls % 5 == 0) {  // the last two given back come again
            const LONG nBack = std::min<LONG>(2, nPieces);
            ASSERT_EQ(0, mmioGiveBackInPlace(h, nBack * kPiece));
            LPCSTR pAgain = nullptr;
            ASSERT_EQ(nBack, mmioReadPiecesInPlace(h, kPiece, nBack, &pAgain));
            ASSERT_EQ(pData + (nPieces - nBack) * kPiece, pAgain);
        }
        back.insert(back.end(), pData, pData + nPieces * kPiece);
    }
    ASSERT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(back.size())), back);
    EXPECT_GT(nMany, 0u);
    EXPECT_EQ(-1, mmioGiveBackInPlace(h, 200000)) << "no more than the buffer holds";

    ASSERT_EQ(0, mmioSeek(h, 0, SEEK_SET));
    Bytes first(4);
    ASSERT_EQ(4, mmioRead(h, reinterpret_cast<char*>(first.data()), 4));
    zoq::fault::Arm("mmioRead", 2);
    LPCSTR pData = nullptr;
    EXPECT_EQ(1, mmioReadPiecesInPlace(h, kPiece, 7, &pData)) << "one piece while armed";
    EXPECT_EQ(-1, mmioReadPiecesInPlace(h, kPiece, 7, &pData)) << "the second call is the second read";
    EXPECT_EQ(2u, zoq::fault::Calls("mmioRead"));
    zoq::fault::Reset();
    EXPECT_EQ(0u, mmioClose(h, 0));
    EXPECT_EQ(-1, mmioReadPiecesInPlace(nullptr, kPiece, 7, &pData));
}

// A writer given a buffer of 256 KiB holds that much before anything
// reaches the file, and its pieces, small and large, land in order.
// A file cut under a reader of small pieces: what the reader still gives is
// what its window held, the first fill's 4 KiB and then the window it reads
// in, 32 KiB unless widened (at most the handle's room, the file's length up
// to 256 KiB).
TEST(Mmio, AReaderOfSmallPiecesReadsInTheWindowItWasGiven)
{
    struct Case {
        LONG lWindow;  // 0: left as it is
        size_t nFile;
        size_t nHeld;  // the window after the first fill
        MMRESULT nResult;
    };
    const Case cases[] = {
        {0, 600000, 32768, MMSYSERR_NOERROR},        {131072, 600000, 131072, MMSYSERR_NOERROR},
        {1 << 20, 600000, 262144, MMSYSERR_NOERROR}, {1 << 20, 100000, 100000, MMSYSERR_NOERROR},
        {4095, 600000, 32768, MMIOERR_OUTOFMEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lWindow);
        TempDir dir;
        const std::string path = dir.File("cut.bin");
        zoqtest::WriteBytes(path, Bytes(c.nFile, 7));
        HMMIO h = Open(path, MMIO_ALLOCBUF | MMIO_READ);
        ASSERT_NE(nullptr, h);
        if (c.lWindow != 0) {
            EXPECT_EQ(c.nResult, mmioSetReadWindow(h, c.lWindow));
        }
        char piece[320];
        size_t nRead = 0;
        while (nRead <= 4096) {
            ASSERT_EQ(320, mmioRead(h, piece, 320));
            nRead += 320;
        }
        ASSERT_EQ(0, truncate(path.c_str(), 0));
        LONG lGot;
        while ((lGot = mmioRead(h, piece, 320)) == 320)
            nRead += 320;
        ASSERT_GE(lGot, 0);
        nRead += static_cast<size_t>(lGot);
        EXPECT_EQ(std::min(c.nFile, 4096 + c.nHeld), nRead);
        EXPECT_EQ(0u, mmioClose(h, 0));
    }
    EXPECT_EQ(MMIOERR_OUTOFMEMORY, mmioSetReadWindow(NULL, 131072));
}

TEST(Mmio, AWriterHoldsWhatItsBufferTakes)
{
    TempDir dir;
    const std::string path = dir.File("out.bin");
    Bytes bytes(600000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 37 + i / 253);
    HMMIO h = Open(path, MMIO_ALLOCBUF | MMIO_CREATE | MMIO_WRITE);
    ASSERT_NE(nullptr, h);
    ASSERT_EQ(MMSYSERR_NOERROR, mmioSetBuffer(h, NULL, 262144, 0));
    for (size_t at = 0, n = 320; at < bytes.size(); at += n, n = n == 320 ? 70001 : 320) {
        n = std::min(n, bytes.size() - at);
        ASSERT_EQ(static_cast<LONG>(n), mmioWrite(h, reinterpret_cast<const char*>(&bytes[at]), static_cast<LONG>(n)));
        if (at + n <= 262144) {
            EXPECT_EQ(0u, zoqtest::ReadBytes(path).size()) << "held until the buffer is full, at " << at + n;
        }
    }
    ASSERT_EQ(0u, mmioClose(h, 0));
    EXPECT_EQ(bytes, zoqtest::ReadBytes(path));

    h = Open(path, MMIO_ALLOCBUF | MMIO_READWRITE);
    ASSERT_NE(nullptr, h);
    char first[4];
    ASSERT_EQ(4, mmioRead(h, first, 4));
    EXPECT_EQ(MMIOERR_OUTOFMEMORY, mmioSetBuffer(h, first, 4096, 0));
    EXPECT_EQ(MMIOERR_OUTOFMEMORY, mmioSetBuffer(h, NULL, 16, 0));
    ASSERT_EQ(MMSYSERR_NOERROR, mmioSetBuffer(h, NULL, 8192, 0));
    ASSERT_EQ(4, mmioRead(h, first, 4));
    EXPECT_EQ(0, std::memcmp(first, &bytes[4], 4)) << "the position stays where it was";
    EXPECT_EQ(0u, mmioClose(h, 0));
}

TEST(Mmio, OpenRefusals)
{
    TempDir dir;
    EXPECT_EQ(nullptr, Open(dir.File("missing"), MMIO_ALLOCBUF | MMIO_READ));
    EXPECT_EQ(nullptr, Open(dir.Path().string(), MMIO_ALLOCBUF | MMIO_READ));
    EXPECT_EQ(nullptr, Open(dir.File("missing"), MMIO_DELETE));
    EXPECT_EQ(nullptr, Open(dir.Path().string(), MMIO_DELETE));
    EXPECT_TRUE(std::filesystem::exists(dir.Path()));
    const std::string path = dir.File("f");
    zoqtest::WriteBytes(path, {1, 2, 3});
    // A deleting open that fails must leave the file there; after the reset the same call removes
    // it.
    zoq::fault::Arm("mmioOpen", 1);
    EXPECT_EQ(nullptr, Open(path, MMIO_DELETE));
    zoq::fault::Reset();
    EXPECT_TRUE(std::filesystem::exists(path));
    // With MMIO_DELETE a non-null result only reports success, so it is not passed to mmioClose.
    EXPECT_NE(nullptr, Open(path, MMIO_DELETE));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// What the file query asks of a handle before it reads: a regular file
// and a device that seeks can be positioned, a pipe cannot; only a regular
// file has a length.
TEST(Mmio, PositionsAndLengthsOfTheKindsOfFile)
{
    TempDir dir;
    const std::string path = dir.File("f");
    zoqtest::WriteBytes(path, Bytes(5000, 7));
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
    const struct {
        std::string path;
        BOOL bPositioned;
        int64_t nLength;
    } cases[] = {{path, TRUE, 5000}, {"/dev/null", TRUE, -1}, {fifo, FALSE, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HMMIO h = Open(c.path, MMIO_ALLOCBUF | MMIO_READ);
        // The pipe has no writer, so this also needs an open that does not wait for one.
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(c.bPositioned, mmioCanPosition(h));
        EXPECT_EQ(c.nLength, mmioFileLength(h));
        EXPECT_EQ(0u, mmioClose(h, 0));
    }
    EXPECT_FALSE(mmioCanPosition(NULL));
    EXPECT_EQ(-1, mmioFileLength(NULL));
}

// A write that would carry a file past the 2 GiB a position reaches is
// refused whole, with its own cause; one that ends there is taken.
TEST(Mmio, AWritePastTwoGibibytesIsRefusedWhole)
{
    TempDir dir;
    const std::string path = dir.File("sparse");
    HMMIO h = Open(path, MMIO_ALLOCBUF | MMIO_CREATE | MMIO_WRITE);
    ASSERT_NE(nullptr, h);
    // Seeking past the end writes nothing, so the file can reach this size without 2 GiB of data.
    ASSERT_EQ(INT32_MAX - 4, mmioSeek(h, INT32_MAX - 4, SEEK_SET));
    // Five bytes would end at INT32_MAX + 1, which a LONG position cannot hold.
    EXPECT_EQ(-1, mmioWrite(h, "abcde", 5));
    EXPECT_EQ(EOVERFLOW, mmioGetLastError());
    // The refused write moved nothing, so these four bytes start at the same place and end exactly
    // at INT32_MAX.
    EXPECT_EQ(4, mmioWrite(h, "abcd", 4));
    EXPECT_EQ(0u, mmioClose(h, 0));
    EXPECT_EQ(static_cast<uintmax_t>(INT32_MAX), std::filesystem::file_size(path));
}
