#include "files/WaveFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "afx/Exception.h"
#include "files/WaveHeader.h"
#include "win/GlobalMemory.h"
#include "win/RiffWave.h"
#include "win/WindowSystem.h"

namespace {

const int kMaxPathChars = 259;
const DWORD kWrittenFormatBytes = RIFFWAVE_PCM_FORMAT_BYTES;
// How often a growing recording is put on the disk with its sizes.
const DWORD kSaveEveryMs = 1000;
// A file that takes its place at its close is written in pieces of this
// size: it is no use before then, and the system caches and puts on the disk
// a file written in large pieces for less than half of what pieces of 16 KiB
// cost it.
const LONG kWholeFileBufferBytes = 524288;
// File input's window: a call for every 400 blocks of 20 ms at 8 kHz, where
// 32 KiB made one for every hundred, which cost the kernel a tenth more.
const LONG kUnpacedWindowBytes = 131072;

[[noreturn]] void FailStep()
{
    throw new CException;
}

}  // namespace

CWaveFile::CWaveFile()
    : m_lHeldEnd(-1),
      m_bIsOpen(FALSE),
      m_hmmio(NULL),
      m_hFormat(NULL),
      m_pFormat(NULL),
      m_writtenFormat(),
      m_bPlaced(FALSE),
      m_bPlaceOnClose(FALSE),
      m_dwDataBytes(0),
      m_dwDataOnDisk(0),
      m_bLost(FALSE),
      m_dwBytesPerSecond(0),
      m_dwUnsavedBytes(0),
      m_dwSavedTick(0),
      m_dwSyncedTick(0),
      m_wBytesPerSample(0),
      m_bReadFailed(FALSE),
      m_bStream(FALSE),
      m_dwStatedBytes(RIFFWAVE_STREAMED_SIZE),
      m_bDecode(FALSE),
      m_wDecodeChannel(0),
      m_dwFrameBytes(0)
{
    m_szPath[0] = '\0';
}

CWaveFile::~CWaveFile()
{
    Close();
}

// The opens refuse a name longer than kMaxPathChars before they get here.
void CWaveFile::CopyPath(const CString& strPath)
{
    memcpy(m_szPath, static_cast<LPCTSTR>(strPath), static_cast<size_t>(strPath.GetLength()) + 1);
}

void CWaveFile::ReleaseFormat()
{
    if (m_hFormat != NULL) {
        if (m_pFormat != NULL)
            GlobalUnlock(m_hFormat);
        GlobalFree(m_hFormat);
    }
    m_hFormat = NULL;
    m_pFormat = NULL;
}

void CWaveFile::CloseAfterFailure()
{
    ReleaseFormat();
    if (m_hmmio != NULL)
        mmioClose(m_hmmio, 0);
    m_hmmio = NULL;
}

// Ends a recording: the data and RIFF sizes (and the pad byte). Should an
// ascent fail, the sizes are written from where the file's bytes end. TRUE
// when the file holds every byte given to it, with its sizes.
BOOL CWaveFile::CompleteChunks()
{
    if (mmioAscend(m_hmmio, &m_ckData, 0) == MMSYSERR_NOERROR &&
        mmioAscend(m_hmmio, &m_ckRiff, 0) == MMSYSERR_NOERROR) {
        m_dwDataOnDisk = m_ckData.cksize;
        return m_ckData.cksize == m_dwDataBytes;
    }
    SaveProgress();
    return FALSE;
}

// Puts the recording as it stands on the disk: the buffered bytes, then the
// RIFF and data sizes for the bytes that got there, both in one write, with
// the position back at the end. The system is asked to keep it on the disk at
// most once a second.
BOOL CWaveFile::SaveProgress()
{
    const DWORD dwNow = GetTickCount();
    const BOOL bFlushed = mmioFlush(m_hmmio, 0) == MMSYSERR_NOERROR;
    // A failed flush leaves the position where the bytes on the disk end.
    const LONG lEnd = mmioSeek(m_hmmio, 0, SEEK_CUR);
    if (lEnd == -1 || static_cast<DWORD>(lEnd) < m_ckData.dwDataOffset)
        return FALSE;
    m_dwDataOnDisk = static_cast<DWORD>(lEnd) - m_ckData.dwDataOffset;
    const UINT fuSync = dwNow - m_dwSyncedTick >= kSaveEveryMs ? MMIO_FLUSHSYNC : 0;
    const BOOL bSized = riffWavePutSizes(m_hmmio, &m_ckRiff, &m_ckData, m_writtenFormat, kWrittenFormatBytes,
                                         static_cast<DWORD>(lEnd)) == MMSYSERR_NOERROR &&
                        mmioFlush(m_hmmio, fuSync) == MMSYSERR_NOERROR;
    if (fuSync != 0)
        m_dwSyncedTick = dwNow;
    m_dwSavedTick = dwNow;
    m_dwUnsavedBytes = 0;
    return bFlushed && bSized;
}

// Both opens refuse to run while a file is open or for a name that does not
// fit m_szPath; nothing changes then.
BOOL CWaveFile::BeginOpen(const CString& strPath)
{
    if (m_bIsOpen || strPath.GetLength() > kMaxPathChars)
        return FALSE;
    m_hFormat = NULL;
    m_pFormat = NULL;
    m_hmmio = NULL;
    m_bPlaced = FALSE;
    m_bPlaceOnClose = FALSE;
    m_dwDataBytes = 0;
    m_dwDataOnDisk = 0;
    m_bLost = FALSE;
    m_dwUnsavedBytes = 0;
    m_bReadFailed = FALSE;
    m_bStream = FALSE;
    return TRUE;
}

BOOL CWaveFile::FailOpen(CException* e)
{
    CloseAfterFailure();
    e->Delete();
    return FALSE;
}

BOOL CWaveFile::OpenWrite(CString strPath, DWORD dwSampleRate, int nBytesPerSample, DWORD dwDataBytes)
{
    return BeginOpen(strPath) && OpenWriting(strPath, dwSampleRate, nBytesPerSample, dwDataBytes);
}

BOOL CWaveFile::OpenWriteWhole(CString strPath, DWORD dwSampleRate, int nBytesPerSample, DWORD dwDataBytes)
{
    if (!BeginOpen(strPath))
        return FALSE;
    m_bPlaceOnClose = TRUE;
    return OpenWriting(strPath, dwSampleRate, nBytesPerSample, dwDataBytes);
}

BOOL CWaveFile::OpenWriting(const CString& strPath, DWORD dwSampleRate, int nBytesPerSample, DWORD dwDataBytes)
{
    try {
        m_hFormat = GlobalAlloc(GHND, kWrittenFormatBytes);
        if (m_hFormat == NULL || (m_pFormat = GlobalLock(m_hFormat)) == NULL)
            FailStep();
        riffWavePcmFormat(static_cast<BYTE*>(m_pFormat), dwSampleRate, nBytesPerSample);
        memcpy(m_writtenFormat, m_pFormat, kWrittenFormatBytes);
        CopyPath(strPath);
        // Whatever the path names stays as it is until the new file holds samples.
        m_hmmio = mmioOpen(m_szPath, NULL, MMIO_ALLOCBUF | MMIO_CREATE | MMIO_REPLACE | MMIO_WRITE);
        if (m_hmmio == NULL)
            FailStep();
        // Sizes written after the samples need a file that goes back to them.
        m_bStream = !mmioCanPosition(m_hmmio);
        // Without the room, the file is written in the pieces of any other.
        if (m_bPlaceOnClose && mmioFileLength(m_hmmio) != -1)
            mmioSetBuffer(m_hmmio, NULL, kWholeFileBufferBytes, 0);
        m_dwStatedBytes = dwDataBytes;
        const MMRESULT nCreated = m_bStream ? riffWaveCreateStream(m_hmmio, static_cast<const BYTE*>(m_pFormat),
                                                                   kWrittenFormatBytes, dwDataBytes)
                                            : riffWaveCreate(m_hmmio, &m_ckRiff, &m_ckData,
                                                             static_cast<const BYTE*>(m_pFormat), kWrittenFormatBytes);
        if (nCreated != MMSYSERR_NOERROR)
            FailStep();
        ReleaseFormat();
    } catch (CException* e) {
        return FailOpen(e);
    }
    m_bIsOpen = TRUE;
    m_bReading = FALSE;
    m_wBytesPerSample = static_cast<WORD>(nBytesPerSample);
    m_dwBytesPerSecond = dwSampleRate * static_cast<DWORD>(nBytesPerSample);
    m_dwSavedTick = m_dwSyncedTick = GetTickCount();
    return TRUE;
}

BOOL CWaveFile::OpenRead(CString strPath, DWORD* pSampleRate, DWORD* pBytesPerSample, DWORD* pNumSamples)
{
    if (!BeginOpen(strPath))
        return FALSE;
    CopyPath(strPath);
    try {
        m_hmmio = mmioOpen(m_szPath, NULL, MMIO_ALLOCBUF | MMIO_READ);
        if (m_hmmio == NULL)
            FailStep();
        CWaveHeader header;
        ReadChunks(header, pSampleRate, pBytesPerSample, pNumSamples);
    } catch (CException* e) {
        return FailOpen(e);
    }
    m_bIsOpen = TRUE;
    m_bReading = TRUE;
    return TRUE;
}

BOOL CWaveFile::ReadHeader(HMMIO hmmio, CString strPath, DWORD* pSampleRate, DWORD* pBytesPerSample, DWORD* pNumSamples)
{
    CWaveHeader header;
    return ReadHeader(hmmio, strPath, pSampleRate, pBytesPerSample, pNumSamples, &header);
}

BOOL CWaveFile::ReadHeader(HMMIO hmmio, const CString& strPath, DWORD* pSampleRate, DWORD* pBytesPerSample,
                           DWORD* pNumSamples, CWaveHeader* pHeader)
{
    if (!BeginOpen(strPath))
        return FALSE;
    CopyPath(strPath);
    BOOL bRead = TRUE;
    m_hmmio = hmmio;
    try {
        if (mmioSeek(m_hmmio, 0, SEEK_SET) != 0)
            FailStep();
        CWaveHeader header;
        ReadChunks(header, pSampleRate, pBytesPerSample, pNumSamples);
        *pHeader = header;
    } catch (CException* e) {
        e->Delete();
        bRead = FALSE;
    }
    // The handle stays the caller's, and the reader closed.
    ReleaseFormat();
    m_hmmio = NULL;
    m_szPath[0] = '\0';
    return bRead;
}

// The header's chunks, up to the position at the start of the data; throws
// where the file is refused, the answer then untouched. A file read decoded
// gives its frames as 16-bit samples of the channel chosen.
void CWaveFile::ReadChunks(CWaveHeader& header, DWORD* pSampleRate, DWORD* pBytesPerSample, DWORD* pNumSamples)
{
    if (!header.Read(m_hmmio))
        FailStep();
    m_ckRiff = header.GetRiffChunk();
    m_ckFmt = header.GetFormatChunk();
    m_ckData = header.GetDataChunk();
    DWORD dwBytesPerSample = header.GetBytesPerSample();
    DWORD dwSamples = dwBytesPerSample != 0 ? m_ckData.cksize / dwBytesPerSample : 0;
    m_dwFrameBytes = 0;
    if (m_bDecode) {
        ZOQFILEFACTS facts = {};
        CFileFacts::ReadWave(header, &facts);
        if (!TakeDecoding(facts))
            FailStep();
        dwBytesPerSample = 2;
        dwSamples = header.GetFrames();
    }
    m_lDataOffset = mmioSeek(m_hmmio, 0, SEEK_CUR);
    if (m_lDataOffset == -1)
        FailStep();
    NoteHeldEnd();
    *pSampleRate = header.GetFormat().dwSampleRate;
    *pBytesPerSample = dwBytesPerSample;
    *pNumSamples = dwSamples;
}

// The decoder for the channel chosen; a mono 16-bit file is read as it is.
BOOL CWaveFile::TakeDecoding(const ZOQFILEFACTS& facts)
{
    if (!m_decoder.Set(facts, m_wDecodeChannel))
        return FALSE;
    m_dwFrameBytes = m_decoder.IsPlain() ? 0 : m_decoder.GetFrameBytes();
    return TRUE;
}

void CWaveFile::SetDecoding(BOOL bDecode, WORD wChannel)
{
    m_bDecode = bDecode;
    m_wDecodeChannel = bDecode ? wChannel : 0;
}

// Where the data the file holds now ends, so that a read that comes short of
// it (the file cut while it is read) is a failed read, not the end. A file
// beyond the 2 GiB a position reaches is not measured; any other file that
// cannot be is refused.
void CWaveFile::NoteHeldEnd()
{
    const LONG lEnd = mmioSeek(m_hmmio, 0, SEEK_END);
    if (lEnd == -1 && !riffWaveHoldsBytes(m_hmmio, 0, static_cast<DWORD>(INT32_MAX) + 1))
        FailStep();
    const int64_t nStatedEnd = static_cast<int64_t>(m_lDataOffset) + m_ckData.cksize;
    m_lHeldEnd = lEnd == -1 ? -1 : static_cast<LONG>(std::min<int64_t>(lEnd, nStatedEnd));
    if (mmioSeek(m_hmmio, m_lDataOffset, SEEK_SET) != m_lDataOffset)
        FailStep();
}

int CWaveFile::SetReadPos(LONG lOffset)
{
    if (!m_bIsOpen || !m_bReading)
        return -1;
    // A negative offset would land in the header, whose bytes would then be
    // delivered as samples: it is a failed seek.
    if (lOffset < 0)
        return 0;
    // Decoded, the offset counts the 16-bit samples handed out, one a frame.
    const int64_t nBytes = m_dwFrameBytes != 0 ? static_cast<int64_t>(lOffset / 2) * m_dwFrameBytes : lOffset;
    int64_t nTarget = static_cast<int64_t>(m_lDataOffset) + nBytes;
    if (nTarget < INT32_MIN || nTarget > INT32_MAX)
        return 0;
    return mmioSeek(m_hmmio, static_cast<LONG>(nTarget), SEEK_SET) != -1 ? 1 : 0;
}

LONG CWaveFile::ReadDataBytes(char* pBuffer, LONG lBytes)
{
    if (!m_bIsOpen || !m_bReading)
        return -1;
    bool bShort = false;
    LONG lRead = m_dwFrameBytes != 0 ? ReadDecoded(reinterpret_cast<short*>(pBuffer), lBytes / 2, bShort)
                                     : mmioRead(m_hmmio, pBuffer, lBytes);
    bShort = bShort || lRead < lBytes;
    m_bReadFailed = lRead < 0 || (bShort && CutShort());
    if (lRead > 0 && !m_bReadFailed)
        return lRead;
    mmioClose(m_hmmio, 0);
    m_bIsOpen = FALSE;
    return -1;
}

LONG CWaveFile::ReadDataPiecesInPlace(LONG lBytes, LONG nMaxPieces, const char** ppData, LONG* plHeldAfter)
{
    if (!m_bIsOpen || !m_bReading)
        return -1;
    if (m_dwFrameBytes != 0)
        return 0;
    const LONG nPieces = mmioReadPiecesInPlace(m_hmmio, lBytes, nMaxPieces, ppData, plHeldAfter);
    m_bReadFailed = nPieces < 0;
    if (nPieces >= 0)
        return nPieces;
    mmioClose(m_hmmio, 0);
    m_bIsOpen = FALSE;
    return -1;
}

BOOL CWaveFile::GiveBackInPlace(LONG lBytes)
{
    return m_bIsOpen && m_bReading && mmioGiveBackInPlace(m_hmmio, lBytes) == 0;
}

void CWaveFile::ReadUnpaced()
{
    if (m_bIsOpen && m_bReading)
        mmioSetReadWindow(m_hmmio, kUnpacedWindowBytes);
}

// Up to nSamples frames, decoded: the samples' bytes, -1 when a read fails;
// bShort when the file ran out before them.
LONG CWaveFile::ReadDecoded(short* pSamples, LONG nSamples, bool& bShort)
{
    struct CSource : CFrameSource {
        HMMIO hmmio;
        explicit CSource(HMMIO h) : hmmio(h) {}
        LONG ReadStored(BYTE* pBuffer, LONG lBytes) override
        {
            return mmioRead(hmmio, reinterpret_cast<HPSTR>(pBuffer), lBytes);
        }
    } source(m_hmmio);
    const LONG lSamples = m_decoder.ReadFrames(source, pSamples, nSamples, &bShort);
    return lSamples < 0 ? -1 : lSamples * 2;
}

// The first sample puts the recording, with its sizes and on the disk, in
// the place of the file its path named.
BOOL CWaveFile::PlaceFile()
{
    if (m_dwDataBytes < std::max<DWORD>(m_wBytesPerSample, 1))
        return TRUE;
    m_bPlaced = SaveProgress() && mmioCommit(m_hmmio) == MMSYSERR_NOERROR;
    return m_bPlaced;
}

BOOL CWaveFile::CutShort() const
{
    const LONG lHere = mmioSeek(m_hmmio, 0, SEEK_CUR);
    return m_lHeldEnd != -1 && lHere != -1 && lHere < m_lHeldEnd;
}

LONG CWaveFile::WriteDataBytes(const char* pBuffer, LONG lBytes)
{
    if (!m_bIsOpen || m_bReading)
        return -1;
    if (m_bStream)
        return WriteStream(pBuffer, lBytes);
    if (mmioWrite(m_hmmio, pBuffer, lBytes) != -1) {
        m_dwDataBytes += static_cast<DWORD>(lBytes);
        m_dwUnsavedBytes += static_cast<DWORD>(lBytes);
        // A file that takes its place at its close is no use cut short: it is not saved on the way.
        if (m_bPlaceOnClose)
            return lBytes;
        if (!m_bPlaced)
            return PlaceFile() ? lBytes : FailWrite();
        const BOOL bDue = m_dwUnsavedBytes >= m_dwBytesPerSecond || GetTickCount() - m_dwSavedTick >= kSaveEveryMs;
        if (!bDue || SaveProgress())
            return lBytes;
    } else if ((m_bPlaced || m_bPlaceOnClose) && mmioGetLastError() == EOVERFLOW) {
        // Full at the 2 GiB a position reaches: the bytes are refused whole,
        // and the recording stays whole and open up to there.
        return -1;
    }
    return FailWrite();
}

// A stream's bytes go as they come; those beyond what its header states
// would make it another file than it says it is, so they are refused.
LONG CWaveFile::WriteStream(const char* pBuffer, LONG lBytes)
{
    const bool bStated = m_dwStatedBytes != RIFFWAVE_STREAMED_SIZE;
    if ((bStated && static_cast<DWORD>(lBytes) > m_dwStatedBytes - m_dwDataBytes) ||
        mmioWrite(m_hmmio, pBuffer, lBytes) != lBytes) {
        mmioClose(m_hmmio, 0);
        m_bIsOpen = FALSE;
        m_bLost = TRUE;
        return -1;
    }
    m_dwDataBytes += static_cast<DWORD>(lBytes);
    return lBytes;
}

// Keeps what reached the disk: gives the file its sizes before closing it. A
// file not yet in place goes, and the one it was to replace stays.
LONG CWaveFile::FailWrite()
{
    CompleteChunks();
    mmioClose(m_hmmio, 0);
    m_bIsOpen = FALSE;
    m_bLost = TRUE;
    return -1;
}

// The sizes, and for a file that waits for its close, its place: a file
// that holds no sample leaves the path as it was, as a recording does.
BOOL CWaveFile::CompleteFile()
{
    if (!CompleteChunks())
        return FALSE;
    if (!m_bPlaceOnClose || m_dwDataBytes < std::max<DWORD>(m_wBytesPerSample, 1))
        return TRUE;
    m_bPlaced = mmioCommit(m_hmmio) == MMSYSERR_NOERROR;
    return m_bPlaced;
}

void CWaveFile::Abandon()
{
    if (m_bIsOpen && !m_bReading && m_bPlaceOnClose && !m_bPlaced && !m_bStream) {
        // Closed uncommitted, the new file goes and the old one stays.
        mmioClose(m_hmmio, 0);
        m_bIsOpen = FALSE;
        m_bLost = FALSE;
    }
    Close();
}

BOOL CWaveFile::Close()
{
    BOOL bKept = TRUE;
    if (m_bIsOpen) {
        const BOOL bRecording = !m_bReading;
        if (bRecording && m_bStream) {
            // A stream short of the bytes its header states reads as cut.
            if (m_dwStatedBytes != RIFFWAVE_STREAMED_SIZE && m_dwDataBytes != m_dwStatedBytes)
                bKept = FALSE;
        } else if (bRecording && !CompleteFile()) {
            bKept = FALSE;
        }
        if (mmioClose(m_hmmio, 0) != MMSYSERR_NOERROR && bRecording)
            bKept = FALSE;
    }
    if (m_bLost)
        bKept = FALSE;
    m_szPath[0] = '\0';
    m_bIsOpen = FALSE;
    m_bPlaced = FALSE;
    m_bPlaceOnClose = FALSE;
    m_bLost = FALSE;
    m_bStream = FALSE;
    m_pFormat = NULL;
    m_hFormat = NULL;
    m_hmmio = NULL;
    return bKept;
}
