// The component: modes, start and stop, block delivery, recording and the
// sound-file query. Everything runs on the thread that created the window.
#include "component/ZOQAudioInput.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "afx/File.h"
#include "afx/Memory.h"
#include "afx/MemoryException.h"
#include "library/SharedInstances.h"
#include "vector/SampleConverter.h"
#include "win/WaveStats.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "blocks hold little-endian samples and are used in place");

namespace {

const char kNoFurtherErrorInfo[] = "No futher error info.";
const char kVersion[] = "Version 1.560  09/23/1998";
const char kWindowName[] = "CZOQAudioInputWnd";
const char kEndOfFile[] = "CZOQAudioInput::ContFileInput(): End of file reached.";
const char kStopLostData[] = "CZOQAudioInput::Stop(): m_WaveFile.Close() failed.";
const char kCloseLostData[] = "CZOQAudioInput::Close(): m_WaveFile.Close() failed.";
const char kDeviceStartFailed[] = "CZOQAudioInput::Start(): m_WaveAudio.Start() failed.";
const char kWriteFailed[] = "CZOQAudioInput::WriteBuffer(): m_WaveFile.WriteDataBytes() failed.";
// A read that fails is not the end of the data: its text stays to the stop.
const char kWaveReadFailed[] = "CZOQAudioInput::ContFileInput(): m_WaveFile.ReadDataBytes() failed.";
// The longest text that a block can set; the others are shorter.
const char kTimitReadFailed[] = "CZOQAudioInput::ContFileInput(): m_TimitFile.ReadDataBytes() failed.";
static_assert(sizeof kTimitReadFailed >= sizeof kWriteFailed, "the room taken at Open fits every block's text");
const UINT kWindowId = 1001;

bool IsDeviceMode(UINT nMode)
{
    return nMode == MODE_WAVE_INPUT || nMode == MODE_FILE_PLAYBACK || nMode == MODE_WAVE_INPUT_RECORD;
}

bool IsFileReadMode(UINT nMode)
{
    return nMode == MODE_FILE_INPUT || nMode == MODE_FILE_PLAYBACK;
}

bool IsRecordMode(UINT nMode)
{
    return nMode == MODE_FILE_OUTPUT || nMode == MODE_WAVE_INPUT_RECORD;
}

// Samples in a block of nBufferTime ms: the product is formed in double with
// the single-precision millisecond factor, then truncated. A block whose bytes
// do not fit a 32-bit count cannot be had; below one sample is no block.
int BlockSamples(DWORD dwSampleRate, DWORD dwBufferTime)
{
    const double dSamples = static_cast<double>(dwBufferTime) * static_cast<double>(static_cast<LONG>(dwSampleRate)) *
                                static_cast<double>(0.001f) +
                            0.001;
    if (dSamples < 1.0)
        return 0;
    if (dSamples >= static_cast<double>(INT_MAX / 2) + 1.0)
        AfxThrowMemoryException();
    return static_cast<int>(dSamples);
}

// Two bytes a sample; a streamed file's count (its size field all ones)
// saturates, so that the file is read to its end.
int SampleBytes(DWORD dwSamples)
{
    const uint64_t nBytes = 2 * static_cast<uint64_t>(dwSamples);
    return static_cast<int>(std::min<uint64_t>(nBytes, INT_MAX));
}

// The component's sentence, a line feed, and the device layer's own text.
CString WithDeviceError(LPCSTR pszText)
{
    CString strDevice;
    m_WaveAudio.GetErrorString(strDevice);
    CString str(pszText);
    str += '\n';
    str += strDevice;
    return str;
}

template <class T>
void FreeBlock(T*& p)
{
    if (p != NULL) {
        AfxDeleteArray(p);
        p = NULL;
    }
}

void FreeBlocks(BYTE*& pDataBuffer, BYTE*& pFileBuffer, short*& pWriteBuffer)
{
    FreeBlock(pDataBuffer);
    FreeBlock(pFileBuffer);
    FreeBlock(pWriteBuffer);
}

// The readers seek: a pipe, which cannot be positioned, is refused before
// any of its bytes is taken. A file that does not open is left to the
// readers' own texts.
bool CanBePositioned(const CString& strFile)
{
    CFile file;
    if (!file.Open(strFile, CFile::modeRead))
        return true;
    bool bPositioned = true;
    try {
        file.SeekToEnd();
    } catch (CException* e) {
        e->Delete();
        bPositioned = false;
    }
    file.Abort();
    return bPositioned;
}

}  // namespace

BEGIN_MESSAGE_MAP(CZOQAudioInput, CWnd)
END_MESSAGE_MAP()

CZOQAudioInput::CZOQAudioInput() : CZOQAudioInput(m_WaveFile, m_TimitFile, TRUE) {}

CZOQAudioInput::CZOQAudioInput(CWaveFile& waveFile, CTimitFile& timitFile, BOOL bUsesCard)
    : m_strError(kNoFurtherErrorInfo),
      m_nBuffersFilled(0),
      m_nBuffersPlayed(0),
      m_nFileType(0),
      m_lStopReason(STOP_REASON_CALLER),
      m_nMode(0),
      m_pNotifyWnd(NULL),
      m_nNotifyMsg(0),
      m_bOpen(FALSE),
      m_bRunning(FALSE),
      m_dwSampleRate(0),
      m_nBufferBytes(0),
      m_dwBufferTime(0),
      m_nFileBytes(0),
      m_nBytesLeft(0),
      m_pFileBuffer(NULL),
      m_pWriteBuffer(NULL),
      m_pDataBuffer(NULL),
      m_bRecordingLost(FALSE),
      m_bReadFailed(FALSE),
      m_bStopFailed(FALSE),
      m_bOpenWriteFailed(FALSE),
      m_nValidBytes(0),
      m_pNextInPlace(NULL),
      m_fNextOffset(0.0f),
      m_pWaveFile(&waveFile),
      m_pTimitFile(&timitFile),
      m_bUsesCard(bUsesCard)
{
    m_DataVector.Free();
}

CZOQAudioInput::~CZOQAudioInput()
{
    Close();
    m_DataVector.Free();
}

BOOL CZOQAudioInput::Create(CWnd* pNotifyWnd, UINT nNotifyMsg)
{
    if (pNotifyWnd == NULL) {
        m_strError = "CZOQAudioInput::Create(): pNotifyWnd == NULL";
        return FALSE;
    }
    m_nNotifyMsg = nNotifyMsg;
    m_pNotifyWnd = pNotifyWnd;

    const RECT rect = {0, 0, 0, 0};
    if (!CWnd::Create(NULL, kWindowName, WS_CHILD, rect, pNotifyWnd, kWindowId)) {
        m_strError = "CZOQAudioInput::Create(): CWnd::Create() failed.";
        return FALSE;
    }
    if (m_bUsesCard && !m_WaveAudio.Create(this, WM_WAVEAUDIO_NOTIFY)) {
        m_strError = "CZOQAudioInput::Create(): m_WaveAudio.Create() failed.";
        return FALSE;
    }
    return TRUE;
}

BOOL CZOQAudioInput::DestroyWindow()
{
    return CWnd::DestroyWindow();
}

BOOL CZOQAudioInput::Open(DWORD nSampleRate, DWORD nBufferTime, UINT nMode)
{
    if (m_bOpen) {
        m_strError = "CZOQAudioInput::Open(): Already open.";
        return FALSE;
    }
    if (!m_bUsesCard && IsDeviceMode(nMode)) {
        m_strError = "CZOQAudioInput::Open(): This component has no sound card.";
        return FALSE;
    }
    m_nMode = nMode;
    m_dwSampleRate = nSampleRate;
    m_dwBufferTime = nBufferTime;
    const int nSamples = BlockSamples(nSampleRate, nBufferTime);
    m_nBufferBytes = 2 * nSamples;

    auto fail = [this](LPCSTR pszText) {
        FreeBlocks(m_pDataBuffer, m_pFileBuffer, m_pWriteBuffer);
        m_strError = WithDeviceError(pszText);
        return FALSE;
    };

    BOOL bDeviceOpen = FALSE;
    try {
        if (nSamples > 0)
            m_pDataBuffer = AfxNewArray<BYTE>(m_nBufferBytes);
        m_DataVector.Free();
        m_DataVector.SetSize(nSamples, 1);  // refuses a block of no sample

        if (nMode == MODE_WAVE_INPUT || nMode == MODE_WAVE_INPUT_RECORD) {
            if (!m_WaveAudio.Open(m_dwSampleRate, m_nBufferBytes, WAVE_DIR_IN))
                return fail("CZOQAudioInput::Open(): m_WaveAudio.Open() failed.");
            bDeviceOpen = TRUE;
        }
        if (IsRecordMode(nMode))
            m_pWriteBuffer = AfxNewArray<short>(nSamples);
        if (nMode == MODE_FILE_INPUT)
            m_pFileBuffer = AfxNewArray<BYTE>(m_nBufferBytes);
        if (nMode == MODE_FILE_PLAYBACK) {
            if (!m_WaveAudio.Open(m_dwSampleRate, m_nBufferBytes, WAVE_DIR_OUT))
                return fail("CZOQAudioInput::Open(): m_WaveAudio.Open() failed.");
            bDeviceOpen = TRUE;
        }
        // Blocks set texts of their own (the end of the file): the room for
        // them is taken now, the text itself stays as it is.
        m_strError.GetBuffer(sizeof kTimitReadFailed - 1);
        m_strError.ReleaseBuffer();
    } catch (CException*) {
        // The exception goes on to the caller; what was taken goes back.
        FreeBlocks(m_pDataBuffer, m_pFileBuffer, m_pWriteBuffer);
        if (bDeviceOpen)
            m_WaveAudio.Close();
        throw;
    }
    m_bOpen = TRUE;
    return TRUE;
}

BOOL CZOQAudioInput::Start(CString strFile)
{
    return Start(strFile, 0, 0);
}

BOOL CZOQAudioInput::Start(CString strFile, DWORD dwStartOffset, DWORD dwByteCount)
{
    if (!m_bOpen || m_bRunning)
        return FALSE;
    m_bRecordingLost = FALSE;
    m_bReadFailed = FALSE;
    m_bStopFailed = FALSE;
    m_bOpenWriteFailed = FALSE;
    switch (m_nMode) {
    case MODE_FILE_INPUT: return StartFileInput(strFile, dwStartOffset, dwByteCount);
    case MODE_WAVE_INPUT: return StartWaveInput();
    case MODE_FILE_OUTPUT: return StartFileOutput(strFile);
    case MODE_FILE_PLAYBACK: return StartFilePlayback(strFile, dwStartOffset, dwByteCount);
    case MODE_WAVE_INPUT_RECORD: return StartWaveInputRecord(strFile);
    default:
        // A mode without source or sink runs, with nothing to move.
        ResetRunCounts();
        BeginRun();
        return TRUE;
    }
}

BOOL CZOQAudioInput::StartFileInput(const CString& strFile, DWORD dwStartOffset, DWORD dwByteCount)
{
    if (!OpenInputFile(strFile, dwStartOffset, dwByteCount))
        return FALSE;
    // Nothing paces file input but its caller: fewer, wider reads.
    if (m_nFileType == FILETYPE_WAVE)
        m_pWaveFile->ReadUnpaced();
    PostMessage(WM_NEXT_FILE_BUFFER, 0, 0);
    ResetRunCounts();
    BeginRun();
    return TRUE;
}

BOOL CZOQAudioInput::StartWaveInput()
{
    if (!m_WaveAudio.Start()) {
        m_strError = WithDeviceError(kDeviceStartFailed);
        return FALSE;
    }
    ResetRunCounts();
    return TRUE;
}

BOOL CZOQAudioInput::StartFileOutput(const CString& strFile)
{
    if (!OpenRecording(strFile))
        return FALSE;
    ResetRunCounts();
    BeginRun();
    return TRUE;
}

BOOL CZOQAudioInput::StartFilePlayback(const CString& strFile, DWORD dwStartOffset, DWORD dwByteCount)
{
    if (!OpenInputFile(strFile, dwStartOffset, dwByteCount))
        return FALSE;
    ResetRunCounts();
    // The card plays its blocks as they stand: all of them are filled first.
    BOOL bStarted = TRUE;
    for (int i = 0; i < m_WaveAudio.GetNumBuffers() && bStarted; ++i) {
        BYTE* pBuffer = m_WaveAudio.GetDataBuffer(i);
        if (pBuffer == NULL)
            bStarted = FALSE;
        else if (ContFileInput(pBuffer))
            ++m_nBuffersFilled;
        else
            ClearBuffer(pBuffer);
    }
    if (!bStarted || !m_WaveAudio.Start()) {
        CloseInputReader();
        m_strError = WithDeviceError(kDeviceStartFailed);
        return FALSE;
    }
    return TRUE;
}

BOOL CZOQAudioInput::StartWaveInputRecord(const CString& strFile)
{
    if (!OpenRecording(strFile))
        return FALSE;
    if (!m_WaveAudio.Start()) {
        m_pWaveFile->Close();
        m_strError = WithDeviceError(kDeviceStartFailed);
        return FALSE;
    }
    ResetRunCounts();
    return TRUE;
}

// The new WAVE file of the recording modes; a failed open leaves nothing behind.
BOOL CZOQAudioInput::OpenRecording(const CString& strFile)
{
    if (m_pWaveFile->OpenWrite(strFile, m_dwSampleRate, 2))
        return TRUE;
    m_pWaveFile->Close();  // the path stays as it was
    m_bOpenWriteFailed = TRUE;
    m_strError = "CZOQAudioInput::Start(): m_WaveFile.OpenWrite() failed.";
    return FALSE;
}

// Opens the file the reading modes take their blocks from, checks it against
// the open rate and width, and counts the bytes the run may read.
BOOL CZOQAudioInput::OpenInputFile(const CString& strFile, DWORD dwStartOffset, DWORD dwByteCount)
{
    auto fail = [this](LPCSTR pszText) {
        m_strError = pszText;
        return FALSE;
    };
    auto closeReaders = [this] {
        m_pWaveFile->Close();
        m_pTimitFile->Close();
    };

    if (!CanBePositioned(strFile))
        return fail("CZOQAudioInput::Start(): The file cannot be positioned.");
    if (!DetectFileType(strFile))
        return fail("CZOQAudioInput::Start(): DetectFileType() failed.");
    DWORD dwRate = 0;
    DWORD dwBytesPerSample = 0;
    DWORD dwSamples = 0;
    if (m_nFileType == FILETYPE_WAVE) {
        if (!m_pWaveFile->OpenRead(strFile, &dwRate, &dwBytesPerSample, &dwSamples))
            return fail("CZOQAudioInput::Start(): m_WaveFile.OpenRead() failed.");
        if (m_pWaveFile->SetReadPos(static_cast<LONG>(dwStartOffset)) == 0) {
            m_pWaveFile->Close();
            return fail("CZOQAudioInput::Start(): m_WaveFile.SetReadPos() failed.");
        }
    } else if (!m_pTimitFile->OpenRead(strFile, &dwRate, &dwBytesPerSample, &dwSamples)) {
        return fail("CZOQAudioInput::Start(): m_TimitFile.OpenRead() failed.");
    }
    if (dwBytesPerSample != 2) {
        closeReaders();
        return fail("CZOQAudioInput::Start(): Only 16bit files allowed.");
    }
    if (dwRate != m_dwSampleRate) {
        closeReaders();
        return fail("CZOQAudioInput::Start(): Samplerate mismatch.");
    }
    m_pNextInPlace = NULL;  // a reader opened anew holds nothing read before
    m_nFileBytes = m_nBytesLeft = SampleBytes(dwSamples);
    if (m_nFileType == FILETYPE_WAVE) {
        if (dwByteCount != 0)
            m_nBytesLeft = static_cast<int>(dwByteCount);
        // Signed 32-bit arithmetic: an offset past the end leaves nothing to read.
        const int nAfterOffset = static_cast<int>(static_cast<DWORD>(m_nFileBytes) - dwStartOffset);
        if (m_nBytesLeft > nAfterOffset)
            m_nBytesLeft = nAfterOffset;
    }
    return TRUE;
}

// Closing a reader that holds no file does nothing.
void CZOQAudioInput::CloseInputReader()
{
    if (m_nFileType == FILETYPE_WAVE)
        m_pWaveFile->Close();
    else if (m_nFileType == FILETYPE_TIMIT)
        m_pTimitFile->Close();
}

// The files a run holds: the input reader, or the recording, which closing
// completes. FALSE when the recording lost bytes or sizes.
BOOL CZOQAudioInput::CloseRunFiles()
{
    if (IsFileReadMode(m_nMode))
        CloseInputReader();
    if (IsRecordMode(m_nMode))
        return m_pWaveFile->Close();
    return TRUE;
}

// Counted afresh only for a start that got this far, so that a refused
// second Start leaves a playback that is still opening as it was.
void CZOQAudioInput::ResetRunCounts()
{
    m_nBuffersFilled = 0;
    m_nBuffersPlayed = 0;
    m_nValidBytes = 0;
    m_lStopReason = STOP_REASON_CALLER;  // also for a card that closes by itself
}

// The modes without the card run from here; the card's modes once it has opened.
void CZOQAudioInput::BeginRun()
{
    m_bRunning = TRUE;
    NotifyCallingProgram(NOTIFY_STARTED, 0, FALSE);
}

BOOL CZOQAudioInput::Stop()
{
    return Stop_Internal(STOP_REASON_CALLER);
}

BOOL CZOQAudioInput::Stop_Internal(LONG lReason)
{
    if (!m_bRunning)
        return TRUE;
    // A card that would not stop sends no closed notice to wait for: the run
    // ends now, and the blocks it still reports are not taken or handed back,
    // so that it runs dry and closes by itself.
    const BOOL bDeviceStopped = !IsDeviceMode(m_nMode) || m_WaveAudio.Stop();
    const BOOL bDeferred = IsDeviceMode(m_nMode) && bDeviceStopped;
    BOOL bKept = CloseRecording(kStopLostData);
    if (!bDeviceStopped) {
        m_bStopFailed = TRUE;
        m_strError = WithDeviceError("CZOQAudioInput::Stop(): m_WaveAudio.Stop() failed.");
        bKept = FALSE;
    }

    m_lStopReason = lReason;  // in the sound-card modes reported when the card says it has closed
    if (!bDeferred) {
        m_bRunning = FALSE;
        NotifyCallingProgram(NOTIFY_STOPPED, lReason, FALSE);
    }
    return bKept;
}

// Closes the run's files; a recording that lost bytes or sizes sets pszText
// and is reported once more by Close.
BOOL CZOQAudioInput::CloseRecording(LPCSTR pszText)
{
    if (CloseRunFiles())
        return TRUE;
    m_bRecordingLost = TRUE;
    m_strError = pszText;
    return FALSE;
}

BOOL CZOQAudioInput::Close()
{
    if (!m_bOpen)
        return TRUE;
    // A running component is stopped first: the sound card gives every block
    // back before the device layer frees it, a recording is completed, and
    // the shared readers are free for the next component.
    Stop_Internal(STOP_REASON_CALLER);
    const BOOL bKept = !m_bRecordingLost;
    if (!bKept)
        m_strError = kCloseLostData;
    m_bRecordingLost = FALSE;

    m_dwSampleRate = 0;
    m_dwBufferTime = 0;
    m_nBufferBytes = 0;
    m_nFileBytes = 0;
    m_nBytesLeft = 0;
    FreeBlocks(m_pDataBuffer, m_pFileBuffer, m_pWriteBuffer);
    if (IsDeviceMode(m_nMode))
        m_WaveAudio.Close();
    if (IsFileReadMode(m_nMode))
        CloseInputReader();
    m_bOpen = FALSE;
    return bKept;
}

BOOL CZOQAudioInput::IsRunning()
{
    return m_bRunning;
}

void CZOQAudioInput::RequestBuffer()
{
    if (m_nMode == MODE_FILE_INPUT)
        PostMessage(WM_NEXT_FILE_BUFFER, 0, 0);
}

BOOL CZOQAudioInput::WriteBuffer(CFloatVector* pVector)
{
    if (!IsRecordMode(m_nMode)) {
        m_strError = "CZOQAudioInput::WriteBuffer(): Invalid mode.";
        return FALSE;
    }
    if (pVector == NULL || 2 * static_cast<int64_t>(pVector->GetSize()) != m_nBufferBytes) {
        m_strError = "CZOQAudioInput::WriteBuffer(): Buffer size mismatch.";
        return FALSE;
    }
    // A failed Open keeps its block size but may hold no write buffer; no
    // output file is open then either, and the write fails as it would.
    if (m_pWriteBuffer != NULL) {
        // Truncated toward zero and clipped to the symmetric 16-bit range;
        // not a number is silence.
        CSampleConverter::ToClippedSamples(pVector->GetData(), m_pWriteBuffer, pVector->GetSize());
        if (m_pWaveFile->WriteDataBytes(reinterpret_cast<const char*>(m_pWriteBuffer), m_nBufferBytes) ==
            m_nBufferBytes)
            return TRUE;
    }
    m_strError = kWriteFailed;
    return FALSE;
}

BOOL CZOQAudioInput::GetFileInfo(CString strFile, DWORD* pSampleRate, DWORD* pNumBytes, DWORD* pBytesPerSample)
{
    return QueryFile(strFile, pSampleRate, pNumBytes, pBytesPerSample, NULL);
}

BOOL CZOQAudioInput::GetFileFacts(CString strFile, ZOQFILEFACTS* pFacts)
{
    DWORD dwRate = 0, dwNumBytes = 0, dwBytesPerSample = 0;
    return QueryFile(strFile, &dwRate, &dwNumBytes, &dwBytesPerSample, pFacts);
}

// One open serves every step of the query: whether the file can be
// positioned, its type, the WAVE reader's header and the facts, all read
// from the handle's one buffer. A file that does not open is left to the
// type's text, as a file the steps could not open each.
BOOL CZOQAudioInput::QueryFile(const CString& strFile, DWORD* pSampleRate, DWORD* pNumBytes, DWORD* pBytesPerSample,
                               ZOQFILEFACTS* pFacts)
{
    if (m_bOpen || m_bRunning)
        return FALSE;
    HMMIO hmmio = mmioOpen(const_cast<LPSTR>(static_cast<LPCTSTR>(strFile)), NULL, MMIO_ALLOCBUF | MMIO_READ);
    const BOOL bAnswered = AnswerFileQuery(hmmio, strFile, pSampleRate, pNumBytes, pBytesPerSample, pFacts);
    if (hmmio != NULL)
        mmioClose(hmmio, 0);
    return bAnswered;
}

BOOL CZOQAudioInput::AnswerFileQuery(HMMIO hmmio, const CString& strFile, DWORD* pSampleRate, DWORD* pNumBytes,
                                     DWORD* pBytesPerSample, ZOQFILEFACTS* pFacts)
{
    if (hmmio != NULL && !mmioCanPosition(hmmio)) {
        m_strError = "CZOQAudioInput::GetNumFileBytes(): The file cannot be positioned.";
        return FALSE;
    }
    if (!DetectFileType(hmmio)) {
        m_strError = "CZOQAudioInput::GetNumFileBytes(): DetectFileType() failed.";
        return FALSE;
    }
    DWORD dwRate = 0;
    DWORD dwBytesPerSample = 0;
    DWORD dwSamples = 0;
    CWaveHeader waveHeader;
    if (m_nFileType == FILETYPE_WAVE) {
        if (!m_pWaveFile->ReadHeader(hmmio, strFile, &dwRate, &dwBytesPerSample, &dwSamples, &waveHeader)) {
            m_strError = "CZOQAudioInput::GetNumFileBytes(): m_WaveFile.OpenRead() failed.";
            return FALSE;
        }
    } else {
        if (!m_pTimitFile->OpenRead(hmmio, strFile, &dwRate, &dwBytesPerSample, &dwSamples)) {
            m_strError = "CZOQAudioInput::GetNumFileBytes(): m_TimitFile.OpenRead() failed.";
            return FALSE;
        }
        m_pTimitFile->Close();
    }
    if (pFacts != NULL) {
        // Each header as its reader has just read it.
        ZOQFILEFACTS facts = {};
        if (m_nFileType == FILETYPE_WAVE)
            CFileFacts::ReadWave(hmmio, waveHeader, &facts);
        if (m_nFileType == FILETYPE_TIMIT) {
            const int64_t nLength = mmioFileLength(hmmio);
            CFileFacts::ReadSphere(m_pTimitFile->GetSphereHeader(), nLength > 0 ? static_cast<uint64_t>(nLength) : 0,
                                   &facts);
        }
        // The facts are what the reader read: one reading of each header.
        *pFacts = facts;
    }
    *pNumBytes = dwBytesPerSample * dwSamples;
    *pSampleRate = dwRate;
    *pBytesPerSample = dwBytesPerSample;
    return TRUE;
}

int CZOQAudioInput::GetFileType() const
{
    return m_nFileType;
}

int CZOQAudioInput::GetBlockSamples() const
{
    return m_bOpen ? m_DataVector.GetSize() : 0;
}

int CZOQAudioInput::GetValidSamples() const
{
    return m_nValidBytes / 2;
}

LONG CZOQAudioInput::GetStopReason() const
{
    return m_bRunning ? STOP_REASON_CALLER : m_lStopReason;
}

BOOL CZOQAudioInput::HasReadFailed() const
{
    return m_bReadFailed;
}

BOOL CZOQAudioInput::HasStopFailed() const
{
    return m_bStopFailed;
}

BOOL CZOQAudioInput::HasOpenWriteFailed() const
{
    return m_bOpenWriteFailed;
}

BOOL CZOQAudioInput::HasLostRecording() const
{
    return m_bRecordingLost;
}

void CZOQAudioInput::GetDriverErrorString(CString& str)
{
    char szText[512] = "";
    ZoqGetWaveDriverError(szText, sizeof szText);
    str = szText;
}

void CZOQAudioInput::GetErrorString(CString& str)
{
    str = m_strError;
}

void CZOQAudioInput::ClearErrorString()
{
    m_strError = kNoFurtherErrorInfo;
}

void CZOQAudioInput::GetVersionString(CString& str)
{
    str = kVersion;
}

void CZOQAudioInput::NotifyCallingProgram(UINT wParam, LPARAM lParam, BOOL bSend)
{
    const HWND hWnd = m_pNotifyWnd != NULL ? m_pNotifyWnd->GetSafeHwnd() : NULL;
    if (bSend)
        SendMessageA(hWnd, m_nNotifyMsg, wParam, lParam);
    else
        PostMessageA(hWnd, m_nNotifyMsg, wParam, lParam);
}

BOOL CZOQAudioInput::DetectFileType(CString strFile)
{
    CFile file;
    if (!file.Open(strFile, CFile::modeRead))
        return FALSE;
    BYTE abHead[4];
    const UINT nRead = file.Read(abHead, sizeof abHead);
    if (nRead < sizeof abHead) {
        file.Abort();
        return FALSE;
    }
    file.Close();
    return TakeFileType(abHead, nRead);
}

BOOL CZOQAudioInput::DetectFileType(HMMIO hmmio)
{
    BYTE abHead[4];
    if (hmmio == NULL || mmioSeek(hmmio, 0, SEEK_SET) != 0)
        return FALSE;
    const LONG nRead = mmioRead(hmmio, reinterpret_cast<HPSTR>(abHead), sizeof abHead);
    return nRead >= 0 && TakeFileType(abHead, static_cast<UINT>(nRead));
}

// The file's first byte names its type (CFileFacts::TypeOf).
BOOL CZOQAudioInput::TakeFileType(const BYTE* pHead, UINT nBytes)
{
    const int nFileType = CFileFacts::TypeOf(pHead, nBytes);
    if (nFileType == 0)
        return FALSE;
    m_nFileType = nFileType;
    return TRUE;
}

LRESULT CZOQAudioInput::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_WAVEAUDIO_NOTIFY) {
        OnDeviceNotice(wParam, reinterpret_cast<BYTE*>(lParam));
        return 0;
    }
    if (message == WM_NEXT_FILE_BUFFER) {
        OnNextFileBuffer();
        return 0;
    }
    if (message == WM_DESTROY) {
        // Without the window no closed notice can arrive: whatever is still
        // open is stopped and closed now.
        Close();
        m_bRunning = FALSE;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CZOQAudioInput::OnDeviceNotice(WPARAM wParam, BYTE* pDeviceBuffer)
{
    // Blocks move only while running and while the component's own buffers exist.
    const BOOL bFlowing = m_bRunning && m_bOpen;
    switch (wParam) {
    case WAVE_NOTIFY_OPENED: BeginRun(); break;
    case WAVE_NOTIFY_CLOSED:
        // The close of a run that never started is no news. A card that
        // closed by itself (gone for good) leaves no file open: the
        // recording keeps every block it got.
        if (m_bRunning) {
            CloseRecording(kStopLostData);
            m_bRunning = FALSE;
            NotifyCallingProgram(NOTIFY_STOPPED, m_lStopReason, FALSE);
        }
        break;
    case WAVE_NOTIFY_INPUT_DONE:
        if (bFlowing)
            DeliverRecordedBlock(pDeviceBuffer);
        break;
    case WAVE_NOTIFY_OUTPUT_DONE:
        if (bFlowing)
            DeliverPlayedBlock(pDeviceBuffer);
        break;
    default: break;
    }
}

// What RequestBuffer asks for: in file input, while running, the next block.
void CZOQAudioInput::OnNextFileBuffer()
{
    if (m_nMode == MODE_FILE_INPUT && m_bRunning)
        DeliverFileBlock();
}

// File input: the next block of the file, or the end of the run.
void CZOQAudioInput::DeliverFileBlock()
{
    if (ReadFileBlock())
        NotifyCallingProgram(NOTIFY_DATA, reinterpret_cast<LPARAM>(&m_DataVector), FALSE);
}

// File input: the next block of the file into the data vector, TRUE; or the
// end of the run, FALSE.
BOOL CZOQAudioInput::ReadFileBlock()
{
    return ReadFileBlockInto(m_DataVector.GetData());
}

// File input: the next block of the file, as the data vector would hold it,
// into pValues (GetBlockSamples floats), TRUE; or the end of the run, FALSE.
BOOL CZOQAudioInput::ReadFileBlockInto(float* pValues)
{
    if (ConvertInPlace(pValues))
        return TRUE;
    m_pNextInPlace = NULL;  // the reader fills its buffer anew
    if (!ContFileInput(m_pFileBuffer)) {
        Stop_Internal(STOP_REASON_END_OF_DATA);
        return FALSE;
    }
    TakeFileBlock();
    ConvertBlock(m_pDataBuffer, pValues);
    return TRUE;
}

// A whole block of a WAVE file that its reader holds as it is stored,
// converted where it lies (ConvertAheadInPlace of one block). FALSE for
// every other block, which is read as playback reads it (also a failed read:
// the reader then tells it again).
BOOL CZOQAudioInput::ConvertInPlace(float* pValues)
{
    return ConvertAheadInPlace(&pValues, 1) == 1;
}

// File input: every whole block of a WAVE file that the reader's buffer
// holds, at most nMax, converted where they lie into ppValues[0],
// ppValues[1], ..., each with its own mean, so that the file's bytes are
// copied only by the system's read: how many; 0 when the next block does not
// lie whole in the buffer (ReadFileBlock then reads it). Nothing is read from
// the file for them, so a file changed or cut under the reader, and a failed
// read, are met at the block they would be met at. Where the buffer holds the
// block after them whole too, its offset is taken in the same pass: those
// bytes are the ones the next read in place gives, since nothing but that
// read touches the reader in between, so that block's conversion need not
// wait for its division.
int CZOQAudioInput::ConvertAheadInPlace(float* const* ppValues, int nMax)
{
    if (m_nFileType != FILETYPE_WAVE || m_nBytesLeft < m_nBufferBytes || nMax < 1)
        return 0;
    const char* pFirst = NULL;
    LONG lHeldAfter = 0;
    const LONG nWanted = std::min<LONG>(nMax, m_nBytesLeft / m_nBufferBytes);
    const LONG nBlocks = m_pWaveFile->ReadDataPiecesInPlace(m_nBufferBytes, nWanted, &pFirst, &lHeldAfter);
    if (nBlocks <= 0)
        return 0;
    m_nBytesLeft -= nBlocks * m_nBufferBytes;
    m_nValidBytes = m_nBufferBytes;
    const BYTE* pBytes = reinterpret_cast<const BYTE*>(pFirst);
    const short* pSamples = reinterpret_cast<const short*>(pFirst);
    const int nSamples = m_DataVector.GetSize();
    const float fOffset = pBytes == m_pNextInPlace ? m_fNextOffset : CSampleConverter::MeanOffset(pSamples, nSamples);
    const bool bNextHeld = m_nBytesLeft >= m_nBufferBytes && lHeldAfter >= m_nBufferBytes;
    m_fNextOffset = CSampleConverter::ToOffsetFloatsRun(pSamples, ppValues, nSamples, static_cast<int>(nBlocks),
                                                        fOffset, bNextHeld);
    m_pNextInPlace = bNextHeld ? pBytes + static_cast<ptrdiff_t>(nBlocks) * m_nBufferBytes : NULL;
    return static_cast<int>(nBlocks);
}

// The last nBlocks that ConvertAheadInPlace took and nobody used go back to
// the reader, which gives them again.
void CZOQAudioInput::GiveBackAhead(int nBlocks)
{
    const LONG lBytes = static_cast<LONG>(nBlocks) * m_nBufferBytes;
    if (nBlocks > 0 && m_pWaveFile->GiveBackInPlace(lBytes))
        m_nBytesLeft += lBytes;
    m_pNextInPlace = NULL;
}

// Live input, also with recording: the card has its block back before the
// program sees the copy.
void CZOQAudioInput::DeliverRecordedBlock(BYTE* pDeviceBuffer)
{
    FillDataBuffer(pDeviceBuffer);
    m_WaveAudio.QueueBuffer();
    FillDataVector();
    NotifyCallingProgram(NOTIFY_DATA, reinterpret_cast<LPARAM>(&m_DataVector), TRUE);
}

// Playback: the block that has played goes to the program, and the card gets
// it back refilled from the file, or silent after the end.
void CZOQAudioInput::DeliverPlayedBlock(BYTE* pDeviceBuffer)
{
    if (m_nBuffersFilled == 0) {
        // Nothing of the file reached the card: the first silent block ends playback.
        ++m_nBuffersPlayed;
        Stop_Internal(STOP_REASON_END_OF_DATA);
        return;
    }
    FillDataBuffer(pDeviceBuffer);
    FillDataVector();
    if (ContFileInput(pDeviceBuffer))
        ++m_nBuffersFilled;
    else
        ClearBuffer(pDeviceBuffer);
    m_WaveAudio.QueueBuffer();
    ++m_nBuffersPlayed;
    NotifyCallingProgram(NOTIFY_DATA, reinterpret_cast<LPARAM>(&m_DataVector), TRUE);
    if (m_nBuffersPlayed == m_nBuffersFilled)
        Stop_Internal(STOP_REASON_END_OF_DATA);
}

BOOL CZOQAudioInput::ContFileInput(BYTE* pBuffer)
{
    if (m_nBytesLeft < 1) {
        if (!m_bReadFailed)
            m_strError = kEndOfFile;
        return FALSE;
    }
    const LONG lWanted = std::min(m_nBytesLeft, m_nBufferBytes);
    LONG lRead = -1;
    BOOL bFailed = FALSE;
    // Nothing a reader throws may leave the window procedure: it is a failed read.
    try {
        if (m_nFileType == FILETYPE_WAVE) {
            lRead = m_pWaveFile->ReadDataBytes(reinterpret_cast<char*>(pBuffer), lWanted);
            bFailed = lRead < 0 && m_pWaveFile->ReadFailed();
        } else if (m_nFileType == FILETYPE_TIMIT) {
            lRead = m_pTimitFile->ReadDataBytes(reinterpret_cast<char*>(pBuffer), lWanted);
            // A shorten stream may fail after the samples it gave.
            bFailed = m_pTimitFile->ReadFailed();
        }
    } catch (CException* e) {
        e->Delete();
        lRead = -1;
        bFailed = TRUE;
    }
    if (bFailed) {
        m_bReadFailed = TRUE;
        m_strError = m_nFileType == FILETYPE_WAVE ? kWaveReadFailed : kTimitReadFailed;
        // A shorten stream's cause goes on the next line.
        if (m_nFileType == FILETYPE_TIMIT && !m_pTimitFile->GetReadError().IsEmpty())
            m_strError += CString("\n") + m_pTimitFile->GetReadError();
    }
    // Whole samples only: a stray last byte of a cut file is no sample.
    lRead = lRead > 0 ? lRead & ~1 : 0;
    m_nValidBytes = std::min<LONG>(lRead, m_nBufferBytes);
    if (lRead == 0) {
        // Nothing more is held: the data ended on the last block's boundary,
        // and no block of silence follows it.
        m_nBytesLeft = 0;
        if (!m_bReadFailed)
            m_strError = kEndOfFile;
        return FALSE;
    }
    if (lRead < m_nBufferBytes) {
        // A short read is the last block: padded with silence, and the input ends.
        std::memset(pBuffer + lRead, 0, static_cast<size_t>(m_nBufferBytes - lRead));
        m_nBytesLeft = 0;
    } else {
        m_nBytesLeft -= lRead;
    }
    return TRUE;
}

// The block just read becomes the latest raw block by trading the two
// buffers instead of copying it: the file's bytes are copied once, by the
// read, and the next read fills the buffer that held the block before.
void CZOQAudioInput::TakeFileBlock()
{
    std::swap(m_pDataBuffer, m_pFileBuffer);
}

void CZOQAudioInput::FillDataBuffer(BYTE* pBuffer)
{
    std::memcpy(m_pDataBuffer, pBuffer, static_cast<size_t>(m_nBufferBytes));
}

void CZOQAudioInput::FillDataVector()
{
    ConvertBlock(m_pDataBuffer, m_DataVector.GetData());
}

void CZOQAudioInput::ConvertBlock(const BYTE* pBlock, float* pValues)
{
    // One pass for the exact sum, one that converts and removes the mean: the
    // same bits as converting, then adding the negated mean to the vector.
    CSampleConverter::ToMeanRemovedFloats(reinterpret_cast<const short*>(pBlock), pValues, m_DataVector.GetSize());
}

void CZOQAudioInput::ClearBuffer(BYTE* pBuffer)
{
    std::memset(pBuffer, 0, static_cast<size_t>(m_nBufferBytes));
}
