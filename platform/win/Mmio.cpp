// Buffered RIFF file I/O over a POSIX file descriptor. One buffer serves both
// directions: a clean window of the file while reading, a run of bytes not yet
// on the disk while writing. Positions are 64-bit inside and checked against
// the 32-bit offsets of the interface.

#include "win/Mmio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "win/FaultInjection.h"
#include "win/MmioFile.h"

using namespace zoq::mmio;

namespace {

// Reads past the bytes up to nPos of a pipe, which has no other way
// forward: 1 when there, 0 at its end, -1 on error.
int SkipForward(MmioFile* pFile, int64_t nPos)
{
    char discard[4096];
    while (pFile->nFdPos < nPos) {
        const int64_t nLeft = nPos - pFile->nFdPos;
        const ssize_t n = read(pFile->fd, discard, nLeft < 4096 ? static_cast<size_t>(nLeft) : sizeof discard);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? -1 : 0;
        pFile->nFdPos += n;
    }
    return 1;
}

// At the descriptor's own position a plain read or write, which a pipe takes
// too; anywhere else a positional one, which leaves the descriptor where it
// stands: nothing is ever seeked, so a size patch in front of a growing
// recording costs one call and the recording's next write none more. A
// pipe, which has no positions, is read forward to the place asked for.
ssize_t ReadOnce(MmioFile* pFile, int64_t nPos, char* pDest, size_t nBytes)
{
    if (nPos != pFile->nFdPos) {
        const ssize_t n = pread(pFile->fd, pDest, nBytes, static_cast<off_t>(nPos));
        if (n >= 0 || errno != ESPIPE || nPos < pFile->nFdPos)
            return n;
        const int nSkipped = SkipForward(pFile, nPos);
        if (nSkipped <= 0)
            return nSkipped;
    }
    ssize_t n = read(pFile->fd, pDest, nBytes);
    pFile->nFdPos += n > 0 ? n : 0;
    return n;
}

ssize_t WriteOnce(MmioFile* pFile, int64_t nPos, const char* pSrc, size_t nBytes)
{
    if (nPos == pFile->nFdPos) {
        ssize_t n = write(pFile->fd, pSrc, nBytes);
        pFile->nFdPos += n > 0 ? n : 0;
        return n;
    }
    return pwrite(pFile->fd, pSrc, nBytes, static_cast<off_t>(nPos));
}

// Bytes read at nPos, 0 at the end of the file, -1 on error. The bytes there
// are now: a pipe's reader is not kept waiting for more than are written.
int64_t ReadAt(MmioFile* pFile, int64_t nPos, char* pDest, size_t nBytes)
{
    for (;;) {
        ssize_t n = ReadOnce(pFile, nPos, pDest, nBytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            NoteError(errno);
            return -1;
        }
        return n;
    }
}

// Bytes written at nPos; fewer than asked means the write failed there.
size_t WriteAt(MmioFile* pFile, int64_t nPos, const char* pSrc, size_t nBytes)
{
    size_t nDone = 0;
    while (nDone < nBytes) {
        ssize_t n = WriteOnce(pFile, nPos + static_cast<int64_t>(nDone), pSrc + nDone, nBytes - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing has met the end of the room.
            NoteError(n < 0 ? errno : ENOSPC);
            break;
        }
        nDone += static_cast<size_t>(n);
    }
    if (nPos + static_cast<int64_t>(nDone) > pFile->nEnd)
        pFile->nEnd = nPos + static_cast<int64_t>(nDone);
    return nDone;
}

// A failed write leaves the caller's position where the bytes on the disk
// end, so that an ascent records only what was really written.
bool WriteOrTruncate(MmioFile* pFile, int64_t nPos, const char* pSrc, size_t nBytes)
{
    size_t nDone = WriteAt(pFile, nPos, pSrc, nBytes);
    if (nDone == nBytes)
        return true;
    pFile->nPos = nPos + static_cast<int64_t>(nDone);
    return false;
}

}  // namespace

bool zoq::mmio::Flush(MmioFile* pFile)
{
    if (!pFile->bDirty) {
        pFile->nBufLen = 0;
        return true;
    }
    pFile->bDirty = false;
    size_t nLen = pFile->nBufLen;
    pFile->nBufLen = 0;
    return WriteOrTruncate(pFile, pFile->nBufStart, pFile->pBuffer, nLen);
}

namespace {

LONG BufferedRead(MmioFile* pFile, char* pDest, LONG cch)
{
    // Mostly the bytes wanted lie in the window already: one copy and done.
    const int64_t nInWindow = pFile->nPos - pFile->nBufStart;
    if (!pFile->bDirty && cch > 0 && nInWindow >= 0 && nInWindow + cch <= static_cast<int64_t>(pFile->nBufLen)) {
        memcpy(pDest, pFile->pBuffer + nInWindow, static_cast<size_t>(cch));
        pFile->nPos += cch;
        return cch;
    }
    if (pFile->bDirty && !Flush(pFile))
        return -1;
    size_t nWanted = static_cast<size_t>(cch);
    size_t nDone = 0;
    while (nDone < nWanted) {
        int64_t nBufEnd = pFile->nBufStart + static_cast<int64_t>(pFile->nBufLen);
        if (pFile->nPos >= pFile->nBufStart && pFile->nPos < nBufEnd) {
            size_t nOffset = static_cast<size_t>(pFile->nPos - pFile->nBufStart);
            size_t nTake = pFile->nBufLen - nOffset;
            if (nTake > nWanted - nDone)
                nTake = nWanted - nDone;
            memcpy(pDest + nDone, pFile->pBuffer + nOffset, nTake);
            nDone += nTake;
            pFile->nPos += static_cast<int64_t>(nTake);
            continue;
        }
        int64_t n;
        if (nWanted - nDone >= kDirectReadBytes) {
            n = ReadAt(pFile, pFile->nPos, pDest + nDone, nWanted - nDone);
            if (n > 0) {
                nDone += static_cast<size_t>(n);
                pFile->nPos += n;
            }
        } else {
            if (nWanted - nDone >= kWideWindowFrom)
                pFile->nWindow = pFile->nBufCap;
            n = ReadAt(pFile, pFile->nPos, pFile->pBuffer, pFile->nWindow);
            pFile->nBufStart = pFile->nPos;
            pFile->nBufLen = n > 0 ? static_cast<size_t>(n) : 0;
            pFile->nWindow = std::max(pFile->nWindow, std::min(pFile->nBufCap, pFile->nReadWindow));
        }
        if (n < 0)
            return -1;
        if (n == 0)
            break;
    }
    return static_cast<LONG>(nDone);
}

LONG BufferedWrite(MmioFile* pFile, const char* pSrc, LONG cch)
{
    size_t nBytes = static_cast<size_t>(cch);
    // Refused whole: nothing of it reaches the file.
    if (pFile->nPos + static_cast<int64_t>(nBytes) > kMaxPosition) {
        NoteError(EOVERFLOW);
        return -1;
    }
    int64_t nBufEnd = pFile->nBufStart + static_cast<int64_t>(pFile->nBufLen);
    bool bAppends = pFile->bDirty && pFile->nPos == nBufEnd;
    if (!bAppends || pFile->nBufLen + nBytes > pFile->nMaxUnwritten) {
        if (!Flush(pFile))
            return -1;
        pFile->nBufStart = pFile->nPos;
    }
    if (nBytes >= pFile->nMaxUnwritten) {
        if (!WriteOrTruncate(pFile, pFile->nPos, pSrc, nBytes))
            return -1;
    } else {
        memcpy(pFile->pBuffer + pFile->nBufLen, pSrc, nBytes);
        pFile->nBufLen += nBytes;
        pFile->bDirty = pFile->nBufLen > 0;
    }
    pFile->nPos += static_cast<int64_t>(nBytes);
    if (pFile->nPos > pFile->nEnd)
        pFile->nEnd = pFile->nPos;
    return cch;
}

bool ReadExactly(MmioFile* pFile, void* pDest, LONG cch)
{
    return BufferedRead(pFile, static_cast<char*>(pDest), cch) == cch;
}

void PackDword(char* p, DWORD dw)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>(dw >> (8 * i));
}

bool WriteDword(MmioFile* pFile, DWORD dw)
{
    char bytes[4];
    PackDword(bytes, dw);
    return BufferedWrite(pFile, bytes, 4) == 4;
}

DWORD ReadDword(const unsigned char* p)
{
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

bool IsContainer(FOURCC ckid)
{
    return ckid == FOURCC_RIFF || ckid == FOURCC_LIST;
}

// Where a search inside pParent (or the whole file) must stop.
int64_t SearchEnd(const MmioFile* pFile, LPCMMCKINFO pParent)
{
    int64_t nEnd = pFile->nEnd;
    if (pParent != nullptr) {
        int64_t nParentEnd = static_cast<int64_t>(pParent->dwDataOffset) + pParent->cksize;
        if (nParentEnd < nEnd)
            nEnd = nParentEnd;
    }
    return nEnd;
}

bool Matches(const MMCKINFO& found, LPCMMCKINFO pWanted, UINT fuDescend)
{
    if (fuDescend & MMIO_FINDCHUNK)
        return found.ckid == pWanted->ckid;
    if (fuDescend & MMIO_FINDRIFF)
        return found.ckid == FOURCC_RIFF && found.fccType == pWanted->fccType;
    if (fuDescend & MMIO_FINDLIST)
        return found.ckid == FOURCC_LIST && found.fccType == pWanted->fccType;
    return true;
}

// Reads the chunk header at the current position; false when none fits
// before nEnd.
bool ReadChunkHeader(MmioFile* pFile, int64_t nEnd, MMCKINFO* pFound)
{
    int64_t nStart = pFile->nPos;
    unsigned char header[8];
    if (nStart + 8 > nEnd || !ReadExactly(pFile, header, 8))
        return false;
    pFound->ckid = ReadDword(header);
    pFound->cksize = ReadDword(header + 4);
    pFound->fccType = 0;
    pFound->dwDataOffset = static_cast<DWORD>(nStart + 8);
    pFound->dwFlags = 0;
    // A list too small for its form type is taken as a plain chunk.
    if (IsContainer(pFound->ckid) && pFound->cksize >= 4) {
        if (nStart + 12 > nEnd || !ReadExactly(pFile, header, 4))
            return false;
        pFound->fccType = ReadDword(header);
    }
    return true;
}

// Ends a chunk written up to the current position: its size, the pad byte
// for an odd size. What fails to reach the disk is not counted, so that the
// sizes describe the bytes the file really holds.
MMRESULT PatchWrittenChunk(MmioFile* pFile, LPMMCKINFO pmmcki)
{
    MMRESULT nResult = Flush(pFile) ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
    int64_t nSize = pFile->nPos - static_cast<int64_t>(pmmcki->dwDataOffset);
    if (nSize < 0)
        return MMIOERR_CANNOTSEEK;
    pmmcki->cksize = static_cast<DWORD>(nSize);
    if (nSize & 1) {
        if (WriteOrTruncate(pFile, pFile->nPos, "", 1))
            pFile->nPos += 1;
        else
            nResult = MMIOERR_CANNOTWRITE;
    }
    char size[4];
    PackDword(size, pmmcki->cksize);
    if (WriteAt(pFile, static_cast<int64_t>(pmmcki->dwDataOffset) - 4, size, 4) != 4)
        nResult = MMIOERR_CANNOTWRITE;
    return nResult;
}

}  // namespace

LONG mmioRead(HMMIO hmmio, HPSTR pch, LONG cch)
{
    if (zoq::fault::ShouldFail("mmioRead")) {
        NoteError(EIO);
        return -1;
    }
    MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr || cch < 0 || (cch > 0 && pch == nullptr))
        return -1;
    return BufferedRead(pFile, pch, cch);
}

LONG mmioReadInPlace(HMMIO hmmio, LONG cch, LPCSTR* ppData, LONG* pcchAfter)
{
    const LONG nPieces = mmioReadPiecesInPlace(hmmio, cch, 1, ppData, pcchAfter);
    return nPieces > 0 ? cch : nPieces;
}

LONG mmioReadPiecesInPlace(HMMIO hmmio, LONG cch, LONG nMaxPieces, LPCSTR* ppData, LONG* pcchAfter)
{
    MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr || cch <= 0 || nMaxPieces <= 0 || ppData == nullptr || pFile->bDirty)
        return pFile == nullptr || ppData == nullptr ? -1 : 0;
    const int64_t nInWindow = pFile->nPos - pFile->nBufStart;
    const int64_t nHeld = static_cast<int64_t>(pFile->nBufLen) - nInWindow;
    if (nInWindow < 0 || nHeld < cch)
        return 0;
    // A test's fault point counts a read a piece: while it is armed, a call takes one.
    const bool bArmed = zoq::fault::g_bArmed.load(std::memory_order_relaxed);
    if (bArmed && zoq::fault::Trip("mmioRead", nullptr)) {
        NoteError(EIO);
        return -1;
    }
    const int64_t nPieces = bArmed ? 1 : std::min<int64_t>(nHeld / cch, nMaxPieces);
    const int64_t nTaken = nPieces * cch;
    *ppData = pFile->pBuffer + nInWindow;
    pFile->nPos += nTaken;
    if (pcchAfter != nullptr)
        *pcchAfter = static_cast<LONG>(nHeld - nTaken);
    return static_cast<LONG>(nPieces);
}

LONG mmioGiveBackInPlace(HMMIO hmmio, LONG cch)
{
    MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr || cch < 0 || pFile->bDirty || pFile->nPos - cch < pFile->nBufStart)
        return -1;
    pFile->nPos -= cch;
    return 0;
}

LONG mmioWrite(HMMIO hmmio, const char* pch, LONG cch)
{
    intptr_t nFault = 0;
    if (zoq::fault::ShouldFail("mmioWrite", &nFault)) {
        NoteError(static_cast<int>(nFault));
        return -1;
    }
    MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr || !pFile->bWrite || cch < 0 || (cch > 0 && pch == nullptr))
        return -1;
    return BufferedWrite(pFile, pch, cch);
}

MMRESULT mmioSetBuffer(HMMIO hmmio, LPSTR pchBuffer, LONG cchBuffer, UINT fuBuffer)
{
    MmioFile* pFile = FileOf(hmmio);
    const size_t nBytes = static_cast<size_t>(cchBuffer);
    if (pFile == nullptr || pchBuffer != nullptr || fuBuffer != 0 || cchBuffer < 0 || nBytes < kMinBufferBytes ||
        nBytes > kMaxBufferBytes)
        return MMIOERR_OUTOFMEMORY;
    if (!Flush(pFile))
        return MMIOERR_CANNOTWRITE;
    char* pBuffer = new (std::nothrow) char[nBytes];
    if (pBuffer == nullptr) {
        NoteError(ENOMEM);
        return MMIOERR_OUTOFMEMORY;
    }
    delete[] pFile->pBuffer;
    pFile->pBuffer = pBuffer;
    pFile->nBufCap = nBytes;
    pFile->nBufStart = pFile->nPos;
    pFile->nWindow = std::min(pFile->nWindow, nBytes);
    pFile->nMaxUnwritten = nBytes;
    return MMSYSERR_NOERROR;
}

MMRESULT mmioSetReadWindow(HMMIO hmmio, LONG cchWindow)
{
    MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr || cchWindow < static_cast<LONG>(kMinBufferBytes))
        return MMIOERR_OUTOFMEMORY;
    pFile->nReadWindow = std::min(static_cast<size_t>(cchWindow), pFile->nBufCap);
    return MMSYSERR_NOERROR;
}

LONG mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin)
{
    if (zoq::fault::ShouldFail("mmioSeek"))
        return -1;
    MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr)
        return -1;
    int64_t nBase;
    switch (iOrigin) {
    case SEEK_SET: nBase = 0; break;
    case SEEK_CUR: nBase = pFile->nPos; break;
    case SEEK_END:
        if (pFile->nEnd == INT64_MAX)
            return -1;
        nBase = pFile->nEnd;
        break;
    default: return -1;
    }
    int64_t nNewPos = nBase + lOffset;
    if (nNewPos < 0 || nNewPos > kMaxPosition)
        return -1;
    pFile->nPos = nNewPos;
    return static_cast<LONG>(nNewPos);
}

BOOL mmioCanPosition(HMMIO hmmio)
{
    const MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr)
        return FALSE;
    return pFile->nEnd != INT64_MAX || lseek(pFile->fd, 0, SEEK_CUR) != -1;
}

int64_t mmioFileLength(HMMIO hmmio)
{
    const MmioFile* pFile = FileOf(hmmio);
    return pFile == nullptr || pFile->nEnd == INT64_MAX ? -1 : pFile->nEnd;
}

MMRESULT mmioDescend(HMMIO hmmio, LPMMCKINFO pmmcki, LPCMMCKINFO pmmckiParent, UINT fuDescend)
{
    intptr_t nFault = 0;
    if (zoq::fault::ShouldFail("mmioDescend", &nFault))
        return FaultResult(nFault, MMIOERR_CHUNKNOTFOUND);
    MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr || pmmcki == nullptr)
        return MMIOERR_CANNOTREAD;
    int64_t nEnd = SearchEnd(pFile, pmmckiParent);
    for (;;) {
        MMCKINFO found;
        if (!ReadChunkHeader(pFile, nEnd, &found))
            return MMIOERR_CHUNKNOTFOUND;
        if (Matches(found, pmmcki, fuDescend)) {
            *pmmcki = found;
            return MMSYSERR_NOERROR;
        }
        // Skip the chunk and its pad byte; a chunk that claims more than
        // its parent holds ends the search.
        int64_t nNext = static_cast<int64_t>(found.dwDataOffset) + found.cksize + (found.cksize & 1);
        if (nNext > nEnd || nNext > kMaxPosition)
            return MMIOERR_CHUNKNOTFOUND;
        pFile->nPos = nNext;
    }
}

MMRESULT mmioAscend(HMMIO hmmio, LPMMCKINFO pmmcki, UINT /*fuAscend*/)
{
    intptr_t nFault = 0;
    if (zoq::fault::ShouldFail("mmioAscend", &nFault))
        return FaultResult(nFault, MMIOERR_CANNOTSEEK);
    MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr || pmmcki == nullptr)
        return MMIOERR_CANNOTSEEK;
    if (pmmcki->dwFlags & MMIO_DIRTY) {
        pmmcki->dwFlags &= ~static_cast<DWORD>(MMIO_DIRTY);
        return PatchWrittenChunk(pFile, pmmcki);
    }
    int64_t nNext = static_cast<int64_t>(pmmcki->dwDataOffset) + pmmcki->cksize + (pmmcki->cksize & 1);
    if (nNext > kMaxPosition)
        return MMIOERR_CANNOTSEEK;
    pFile->nPos = nNext;
    return MMSYSERR_NOERROR;
}

MMRESULT mmioFlush(HMMIO hmmio, UINT fuFlush)
{
    intptr_t nFault = 0;
    if (zoq::fault::ShouldFail("mmioFlush", &nFault)) {
        NoteError(EIO);
        return FaultResult(nFault, MMIOERR_CANNOTWRITE);
    }
    MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr)
        return MMIOERR_CANNOTWRITE;
    if (!Flush(pFile))
        return MMIOERR_CANNOTWRITE;
    // A device or a pipe has nothing to put on a disk.
    if ((fuFlush & MMIO_FLUSHSYNC) && pFile->bWrite && fdatasync(pFile->fd) != 0 && errno != EINVAL) {
        NoteError(errno);
        return MMIOERR_CANNOTWRITE;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT mmioCreateChunk(HMMIO hmmio, LPMMCKINFO pmmcki, UINT fuCreate)
{
    intptr_t nFault = 0;
    if (zoq::fault::ShouldFail("mmioCreateChunk", &nFault))
        return FaultResult(nFault, MMIOERR_CANNOTWRITE);
    MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr || pmmcki == nullptr || !pFile->bWrite)
        return MMIOERR_CANNOTWRITE;
    if (fuCreate & MMIO_CREATERIFF)
        pmmcki->ckid = FOURCC_RIFF;
    else if (fuCreate & MMIO_CREATELIST)
        pmmcki->ckid = FOURCC_LIST;
    int64_t nStart = pFile->nPos;
    bool bOk = WriteDword(pFile, pmmcki->ckid) && WriteDword(pFile, pmmcki->cksize);
    if (bOk && IsContainer(pmmcki->ckid))
        bOk = WriteDword(pFile, pmmcki->fccType);
    if (!bOk)
        return MMIOERR_CANNOTWRITE;
    pmmcki->dwDataOffset = static_cast<DWORD>(nStart + 8);
    pmmcki->dwFlags = MMIO_DIRTY;
    return MMSYSERR_NOERROR;
}
