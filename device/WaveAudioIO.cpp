#include "device/WaveAudioIO.h"

#include <cstring>
#include <initializer_list>

#include "afx/Exception.h"
#include "win/WaveRates.h"

namespace {

const UINT kBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE;
const UINT kDeviceWindowId = 1002;

// The two directions' calls, so that giving a device up is written once.
struct DeviceCalls {
    MMRESULT (*pfnReset)(void* hDevice);
    MMRESULT (*pfnUnprepare)(void* hDevice, WAVEHDR* pwh);
    MMRESULT (*pfnClose)(void* hDevice);
    UINT nOpenMsg;
    UINT nCloseMsg;
    int nHeaders;
};

const DeviceCalls kInputCalls = {
    [](void* h) { return waveInReset(static_cast<HWAVEIN>(h)); },
    [](void* h, WAVEHDR* pwh) { return waveInUnprepareHeader(static_cast<HWAVEIN>(h), pwh, sizeof(WAVEHDR)); },
    [](void* h) { return waveInClose(static_cast<HWAVEIN>(h)); },
    MM_WIM_OPEN,
    MM_WIM_CLOSE,
    2,
};

const DeviceCalls kOutputCalls = {
    [](void* h) { return waveOutReset(static_cast<HWAVEOUT>(h)); },
    [](void* h, WAVEHDR* pwh) { return waveOutUnprepareHeader(static_cast<HWAVEOUT>(h), pwh, sizeof(WAVEHDR)); },
    [](void* h) { return waveOutClose(static_cast<HWAVEOUT>(h)); },
    MM_WOM_OPEN,
    MM_WOM_CLOSE,
    4,
};

// The driver sets the flags from its own thread, queued to done in one step.
DWORD LoadFlags(const WAVEHDR* pwh)
{
    return __atomic_load_n(&pwh->dwFlags, __ATOMIC_ACQUIRE);
}

// A returned block loses its done mark once it is handed to the owner, so
// that done means: back from the driver, its message not yet handled.
void MarkDelivered(WAVEHDR* pwh)
{
    __atomic_store_n(&pwh->dwFlags, LoadFlags(pwh) & ~WHDR_DONE, __ATOMIC_RELEASE);
}

// Whether some block is still with the driver or on its way back.
bool AnyInFlight(WAVEHDR* const* ppHeaders, int nHeaders)
{
    for (int i = 0; i < nHeaders; ++i) {
        if (ppHeaders[i] != NULL && (LoadFlags(ppHeaders[i]) & (WHDR_INQUEUE | WHDR_DONE)) != 0)
            return true;
    }
    return false;
}

// Takes every block back from a device and closes it, going on past a
// failed step; FALSE when the device could not be closed.
bool GiveUpDevice(const DeviceCalls& calls, void* hDevice, WAVEHDR* const* ppHeaders)
{
    calls.pfnReset(hDevice);
    for (int i = 0; i < calls.nHeaders; ++i)
        calls.pfnUnprepare(hDevice, ppHeaders[i]);
    return calls.pfnClose(hDevice) == MMSYSERR_NOERROR;
}

// Removes the opened and closed messages of a device that was given up
// before it was ever reported open, so that its owner hears nothing of it.
void DiscardOpenAndClose(HWND hWnd, const DeviceCalls& calls, void* hDevice)
{
    // A device opened without a window posted nothing; a null filter would
    // take other windows' messages.
    if (hWnd == NULL)
        return;
    for (UINT nMsg : {calls.nOpenMsg, calls.nCloseMsg}) {
        // An earlier device's messages are kept, in their order.
        MSG kept[WAVE_NUM_BUFFERS];
        int nKept = 0;
        MSG msg;
        while (nKept < WAVE_NUM_BUFFERS && PeekMessageA(&msg, hWnd, nMsg, nMsg, PM_REMOVE)) {
            if (msg.wParam != reinterpret_cast<WPARAM>(hDevice))
                kept[nKept++] = msg;
        }
        for (int i = 0; i < nKept; ++i)
            PostMessageA(hWnd, kept[i].message, kept[i].wParam, kept[i].lParam);
    }
}

// Ends a run the device can no longer carry: its blocks come back and it
// closes, and its closed message tells the owner; a device that would not
// close is kept (its blocks with it) and the owner is told at once.
template <class H>
void EndRun(CWaveAudioIO& io, const DeviceCalls& calls, H& hDevice, WAVEHDR* const* ppHeaders)
{
    if (GiveUpDevice(calls, hDevice, ppHeaders))
        hDevice = NULL;
    else
        io.NotifyOwner(WAVE_NOTIFY_CLOSED, 0, FALSE);
}

// A running device with no block with it and none on its way back will never
// send another: the owner did not give a block back, or the driver refused it
// (a card gone for good). The run ends as a stop would.
template <class H>
void EndFlowIfDry(CWaveAudioIO& io, const DeviceCalls& calls, BOOL& bRunning, H& hDevice,
                  WAVEHDR* const* ppHeaders)
{
    if (bRunning && !AnyInFlight(ppHeaders, calls.nHeaders)) {
        bRunning = FALSE;
        EndRun(io, calls, hDevice, ppHeaders);
    }
}

// The card's own words on a refused rate, after the component's sentence:
// nothing for the library's three rates, else the setting and its set.
CString RateRefusal(DWORD dwSampleRate)
{
    char szWhy[256] = "";
    ZoqWaveRateRefusal(dwSampleRate, szWhy, sizeof szWhy);
    return szWhy[0] == '\0' ? CString() : CString(" ") + szWhy + ".";
}

}  // namespace

BEGIN_MESSAGE_MAP(CWaveAudioIO, CWnd)
END_MESSAGE_MAP()

CWaveAudioIO::CWaveAudioIO()
    : m_hWaveIn(NULL),
      m_hWaveOut(NULL),
      m_dwSampleRate(0),
      m_nBufferBytes(0),
      m_pCurWaveHdr(NULL),
      m_strError("No error"),
      m_bOpen(FALSE),
      m_bWaveInOpen(FALSE),
      m_bWaveOutOpen(FALSE),
      m_nNotifyMsg(0),
      m_pNotifyWnd(NULL),
      m_nDirection(0)
{
    for (int i = 0; i < WAVE_NUM_BUFFERS; ++i) {
        m_hBuffer[i] = NULL;
        m_pBuffer[i] = NULL;
        m_hWaveHdr[i] = NULL;
        m_pWaveHdr[i] = NULL;
    }
}

CWaveAudioIO::~CWaveAudioIO()
{
    // A device still open holds blocks: take them back before they go. A
    // block the driver would not give back is left allocated, never freed
    // under it.
    if (m_hWaveIn != NULL && GiveUpDevice(kInputCalls, m_hWaveIn, m_pWaveHdr))
        m_hWaveIn = NULL;
    if (m_hWaveOut != NULL && GiveUpDevice(kOutputCalls, m_hWaveOut, m_pWaveHdr))
        m_hWaveOut = NULL;
    if (m_hWaveIn == NULL && m_hWaveOut == NULL) {
        FreeBuffers();
        FreeHeaders();
    }
}

BOOL CWaveAudioIO::Create(CWnd* pNotifyWnd, UINT nNotifyMsg)
{
    if (pNotifyWnd == NULL) {
        m_strError = "CWaveAudioIO::Create(): pNotifyWnd == NULL";
        return FALSE;
    }
    // The one device window follows the newest owner, but never away from a
    // device that is still open.
    if (m_hWnd != NULL) {
        if (m_hWaveIn != NULL || m_hWaveOut != NULL) {
            m_strError = "CWaveAudioIO::Create(): CWnd::Create() failed.";
            return FALSE;
        }
        // A device already closed may still have its closed message queued
        // here: the owner it belonged to hears of it before the window goes.
        MSG msg;
        for (UINT nMsg : {UINT(MM_WIM_CLOSE), UINT(MM_WOM_CLOSE)}) {
            while (PeekMessageA(&msg, m_hWnd, nMsg, nMsg, PM_REMOVE))
                WindowProc(msg.message, msg.wParam, msg.lParam);
        }
        CWnd::DestroyWindow();
    }
    m_nNotifyMsg = nNotifyMsg;
    m_pNotifyWnd = pNotifyWnd;
    RECT rect = {0, 0, 0, 0};
    if (!CWnd::Create(NULL, "CWaveAudioIOWnd", WS_CHILD, rect, pNotifyWnd, kDeviceWindowId, NULL)) {
        m_strError = "CWaveAudioIO::Create(): CWnd::Create() failed.";
        return FALSE;
    }
    return TRUE;
}

BOOL CWaveAudioIO::DestroyWindow()
{
    Stop();
    Close();
    return CWnd::DestroyWindow() ? TRUE : FALSE;
}

BOOL CWaveAudioIO::Open(DWORD dwSampleRate, UINT nBufferBytes, int nDirection)
{
    if (m_bOpen) {
        m_strError = "CWaveAudioIO::Open(): Already open.";
        return FALSE;
    }
    if (!ZoqIsWaveRate(dwSampleRate)) {
        m_strError = CString("CWaveAudioIO::Open(): Invalid sample rate.") + RateRefusal(dwSampleRate);
        return FALSE;
    }
    m_dwSampleRate = dwSampleRate;
    m_nDirection = nDirection;
    m_nBufferBytes = nBufferBytes;
    try {
        AllocBuffers();
        AllocHeaders();
    } catch (CException* e) {
        e->Delete();
        // Nothing stays behind, so that the next Open can succeed.
        FreeBuffers();
        FreeHeaders();
        m_strError = "CWaveAudioIO::Open(): Memory allocation error.";
        return FALSE;
    }
    m_bOpen = TRUE;
    return TRUE;
}

BOOL CWaveAudioIO::Close()
{
    if (!m_bOpen)
        return TRUE;
    // Closing under a running device: it gives every block back first.
    if (m_hWaveIn != NULL) {
        if (!GiveUpDevice(kInputCalls, m_hWaveIn, m_pWaveHdr))
            return TRUE;
        m_hWaveIn = NULL;
        m_bWaveInOpen = FALSE;
    }
    if (m_hWaveOut != NULL) {
        if (!GiveUpDevice(kOutputCalls, m_hWaveOut, m_pWaveHdr))
            return TRUE;
        m_hWaveOut = NULL;
        m_bWaveOutOpen = FALSE;
    }
    FreeBuffers();
    FreeHeaders();
    m_dwSampleRate = 0;
    m_nBufferBytes = 0;
    m_bOpen = FALSE;
    return TRUE;
}

BOOL CWaveAudioIO::Start()
{
    if ((m_nDirection == WAVE_DIR_IN || m_nDirection == WAVE_DIR_OUT) && !m_bOpen) {
        m_strError = "CWaveAudioIO::Start(): Not open.";
        return FALSE;
    }
    // A device already held for this run stays as it is.
    if ((m_nDirection == WAVE_DIR_IN && m_hWaveIn != NULL) || (m_nDirection == WAVE_DIR_OUT && m_hWaveOut != NULL))
        return TRUE;
    try {
        if (m_nDirection == WAVE_DIR_IN)
            OpenWaveIn();
        else if (m_nDirection == WAVE_DIR_OUT)
            OpenWaveOut();
    } catch (CException* e) {
        e->Delete();
        // A prepare failed on an open device: undo the open, quietly.
        if (m_nDirection == WAVE_DIR_IN && m_hWaveIn != NULL && !m_bWaveInOpen) {
            if (GiveUpDevice(kInputCalls, m_hWaveIn, m_pWaveHdr)) {
                DiscardOpenAndClose(m_hWnd, kInputCalls, m_hWaveIn);
                m_hWaveIn = NULL;
            }
        } else if (m_nDirection == WAVE_DIR_OUT && m_hWaveOut != NULL && !m_bWaveOutOpen) {
            if (GiveUpDevice(kOutputCalls, m_hWaveOut, m_pWaveHdr)) {
                DiscardOpenAndClose(m_hWnd, kOutputCalls, m_hWaveOut);
                m_hWaveOut = NULL;
            }
        }
        return FALSE;
    }
    return TRUE;
}

BOOL CWaveAudioIO::Stop()
{
    try {
        if (m_nDirection == WAVE_DIR_IN)
            CloseWaveIn();
        else if (m_nDirection == WAVE_DIR_OUT)
            CloseWaveOut();
    } catch (CException* e) {
        e->Delete();
        return FALSE;
    }
    return TRUE;
}

int CWaveAudioIO::GetNumBuffers()
{
    return WAVE_NUM_BUFFERS;
}

BYTE* CWaveAudioIO::GetDataBuffer(int nBuffer)
{
    if (!m_bOpen) {
        m_strError = "CWaveAudioIO::GetDataBuffer(): Not open.";
        return NULL;
    }
    if (nBuffer < 0 || nBuffer >= WAVE_NUM_BUFFERS)
        return NULL;
    return m_pBuffer[nBuffer];
}

BOOL CWaveAudioIO::QueueBuffer()
{
    if (m_nDirection == WAVE_DIR_IN) {
        MMRESULT r = waveInAddBuffer(m_hWaveIn, m_pCurWaveHdr, sizeof(WAVEHDR));
        if (r != MMSYSERR_NOERROR) {
            m_strError.Format("CWaveAudioIO: QueueBuffer(): waveInAddBuffer() failed with %d.", r);
            return FALSE;
        }
    } else if (m_nDirection == WAVE_DIR_OUT) {
        MMRESULT r = waveOutWrite(m_hWaveOut, m_pCurWaveHdr, sizeof(WAVEHDR));
        if (r != MMSYSERR_NOERROR) {
            m_strError.Format("CWaveAudioIO: QueueBuffer(): waveOutWrite() failed with %d.", r);
            return FALSE;
        }
    }
    return TRUE;
}

void CWaveAudioIO::GetErrorString(CString& str)
{
    str = m_strError;
    m_strError = "No Error.";
}

void CWaveAudioIO::NotifyOwner(UINT wParam, LPARAM lParam, BOOL bSend)
{
    HWND hWnd = m_pNotifyWnd != NULL ? m_pNotifyWnd->GetSafeHwnd() : NULL;
    if (bSend)
        SendMessageA(hWnd, m_nNotifyMsg, wParam, lParam);
    else
        PostMessageA(hWnd, m_nNotifyMsg, wParam, lParam);
}

LRESULT CWaveAudioIO::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case MM_WIM_OPEN:
        // Only the device now held starts; one given up meanwhile does not.
        if (reinterpret_cast<HWAVEIN>(wParam) == m_hWaveIn && !m_bWaveInOpen) {
            // Posted before the first block can be: the owner hears of the
            // start before any of its blocks.
            NotifyOwner(WAVE_NOTIFY_OPENED, 0, FALSE);
            try {
                StartWaveIn();
            } catch (CException* e) {
                // Recording did not start: the blocks come back, the device
                // closes, and its closed notice ends the start for the owner.
                e->Delete();
                EndRun(*this, kInputCalls, m_hWaveIn, m_pWaveHdr);
                return 0;
            }
            m_bWaveInOpen = TRUE;
            EndFlowIfDry(*this, kInputCalls, m_bWaveInOpen, m_hWaveIn, m_pWaveHdr);
        }
        return 0;
    case MM_WOM_OPEN:
        if (reinterpret_cast<HWAVEOUT>(wParam) == m_hWaveOut && !m_bWaveOutOpen) {
            NotifyOwner(WAVE_NOTIFY_OPENED, 0, FALSE);
            QueueAllBuffers();
            m_bWaveOutOpen = TRUE;
            EndFlowIfDry(*this, kOutputCalls, m_bWaveOutOpen, m_hWaveOut, m_pWaveHdr);
        }
        return 0;
    case MM_WIM_DATA:
        if (m_bWaveInOpen) {
            auto* pwh = reinterpret_cast<WAVEHDR*>(lParam);
            MarkDelivered(pwh);
            // A block cut short while running comes from a card that failed:
            // it is not handed on as if it were whole.
            if (pwh->dwBytesRecorded == pwh->dwBufferLength) {
                m_pCurWaveHdr = pwh;
                NotifyOwner(WAVE_NOTIFY_INPUT_DONE, reinterpret_cast<LPARAM>(pwh->lpData), TRUE);
            }
            EndFlowIfDry(*this, kInputCalls, m_bWaveInOpen, m_hWaveIn, m_pWaveHdr);
        }
        return 0;
    case MM_WOM_DONE:
        if (m_bWaveOutOpen) {
            m_pCurWaveHdr = reinterpret_cast<WAVEHDR*>(lParam);
            MarkDelivered(m_pCurWaveHdr);
            NotifyOwner(WAVE_NOTIFY_OUTPUT_DONE, reinterpret_cast<LPARAM>(m_pCurWaveHdr->lpData), TRUE);
            EndFlowIfDry(*this, kOutputCalls, m_bWaveOutOpen, m_hWaveOut, m_pWaveHdr);
        }
        return 0;
    case MM_WIM_CLOSE:
        NotifyOwner(WAVE_NOTIFY_CLOSED, 0, FALSE);
        m_bWaveInOpen = FALSE;
        return 0;
    case MM_WOM_CLOSE:
        NotifyOwner(WAVE_NOTIFY_CLOSED, 0, FALSE);
        m_bWaveOutOpen = FALSE;
        return 0;
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}

void CWaveAudioIO::AllocBuffers()
{
    for (int i = 0; i < WAVE_NUM_BUFFERS; ++i) {
        if (m_hBuffer[i] != NULL || m_pBuffer[i] != NULL)
            throw new CException();
        m_hBuffer[i] = GlobalAlloc(kBlockFlags, m_nBufferBytes);
        if (m_hBuffer[i] == NULL)
            throw new CException();
        m_pBuffer[i] = static_cast<BYTE*>(GlobalLock(m_hBuffer[i]));
        if (m_pBuffer[i] == NULL)
            throw new CException();
    }
}

void CWaveAudioIO::AllocHeaders()
{
    for (int i = 0; i < WAVE_NUM_BUFFERS; ++i) {
        if (m_hWaveHdr[i] != NULL || m_pWaveHdr[i] != NULL)
            throw new CException();
        m_hWaveHdr[i] = GlobalAlloc(kBlockFlags, sizeof(WAVEHDR));
        if (m_hWaveHdr[i] == NULL)
            throw new CException();
        m_pWaveHdr[i] = static_cast<WAVEHDR*>(GlobalLock(m_hWaveHdr[i]));
        if (m_pWaveHdr[i] == NULL)
            throw new CException();
    }
}

void CWaveAudioIO::FreeBuffers()
{
    for (int i = 0; i < WAVE_NUM_BUFFERS; ++i) {
        if (m_hBuffer[i] != NULL) {
            GlobalUnlock(m_hBuffer[i]);
            GlobalFree(m_hBuffer[i]);
            m_hBuffer[i] = NULL;
            m_pBuffer[i] = NULL;
        }
    }
}

void CWaveAudioIO::FreeHeaders()
{
    for (int i = 0; i < WAVE_NUM_BUFFERS; ++i) {
        if (m_hWaveHdr[i] != NULL) {
            GlobalUnlock(m_hWaveHdr[i]);
            GlobalFree(m_hWaveHdr[i]);
            m_hWaveHdr[i] = NULL;
            m_pWaveHdr[i] = NULL;
        }
    }
}

namespace {

WAVEFORMATEX DeviceFormat(DWORD dwSampleRate)
{
    WAVEFORMATEX format;
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = dwSampleRate;
    format.nAvgBytesPerSec = 2 * dwSampleRate;
    format.nBlockAlign = 2;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    return format;
}

void FillHeader(WAVEHDR* pwh, BYTE* pData, UINT nBytes)
{
    pwh->lpData = reinterpret_cast<LPSTR>(pData);
    pwh->dwBufferLength = nBytes;
    pwh->dwFlags = 0;
    pwh->dwLoops = 0;
}

}  // namespace

void CWaveAudioIO::OpenWaveIn()
{
    WAVEFORMATEX format = DeviceFormat(m_dwSampleRate);
    if (waveInGetNumDevs() == 0) {
        m_strError = "CWaveAudioIO: OpenWaveIn(): No input devices found.";
        throw new CException();
    }
    MMRESULT r = waveInOpen(&m_hWaveIn, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(GetSafeHwnd()), 0,
                            CALLBACK_WINDOW);
    if (r != MMSYSERR_NOERROR) {
        m_hWaveIn = NULL;
        m_strError.Format("CWaveAudioIO: OpenWaveIn(): waveInOpen() failed with %d.", r);
        throw new CException();
    }
    for (int i = 0; i < 2; ++i) {
        std::memset(m_pBuffer[i], 0, m_nBufferBytes);
        FillHeader(m_pWaveHdr[i], m_pBuffer[i], m_nBufferBytes);
        r = waveInPrepareHeader(m_hWaveIn, m_pWaveHdr[i], sizeof(WAVEHDR));
        if (r != MMSYSERR_NOERROR) {
            m_strError.Format("CWaveAudioIO: OpenWaveIn(): waveInPrepareHeader() failed with %d.", r);
            throw new CException();
        }
    }
}

void CWaveAudioIO::CloseWaveIn()
{
    if (!m_bWaveInOpen)
        return;
    MMRESULT r = waveInReset(m_hWaveIn);
    if (r != MMSYSERR_NOERROR) {
        m_strError.Format("CWaveAudioIO: CloseWaveIn(): waveInReset() failed with %d.", r);
        throw new CException();
    }
    for (int i = 0; i < 2; ++i) {
        r = waveInUnprepareHeader(m_hWaveIn, m_pWaveHdr[i], sizeof(WAVEHDR));
        if (r != MMSYSERR_NOERROR) {
            m_strError.Format("CWaveAudioIO: CloseWaveIn(): waveInUnprepareHeader() failed with %d.", r);
            throw new CException();
        }
    }
    r = waveInClose(m_hWaveIn);
    if (r != MMSYSERR_NOERROR) {
        m_strError.Format("CWaveAudioIO: CloseWaveIn(): waveInClose() failed with %d.", r);
        throw new CException();
    }
    m_hWaveIn = NULL;
    m_bWaveInOpen = FALSE;
}

void CWaveAudioIO::OpenWaveOut()
{
    WAVEFORMATEX format = DeviceFormat(m_dwSampleRate);
    if (waveOutGetNumDevs() == 0) {
        m_strError = "CWaveAudioIO: OpenWaveOut(): Not ouput devices found.";
        throw new CException();
    }
    MMRESULT r = waveOutOpen(&m_hWaveOut, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(GetSafeHwnd()), 0,
                             CALLBACK_WINDOW);
    if (r != MMSYSERR_NOERROR) {
        m_hWaveOut = NULL;
        m_strError.Format("CWaveAudioIO: OpenWaveOut(): waveOutOpen() failed with %d.", r);
        throw new CException();
    }
    for (int i = 0; i < WAVE_NUM_BUFFERS; ++i) {
        FillHeader(m_pWaveHdr[i], m_pBuffer[i], m_nBufferBytes);
        r = waveOutPrepareHeader(m_hWaveOut, m_pWaveHdr[i], sizeof(WAVEHDR));
        if (r != MMSYSERR_NOERROR) {
            m_strError.Format("CWaveAudioIO: OpenWaveOut(): waveOutPrepareHeader() failed with %d.", r);
            throw new CException();
        }
    }
}

void CWaveAudioIO::CloseWaveOut()
{
    if (!m_bWaveOutOpen)
        return;
    MMRESULT r = waveOutReset(m_hWaveOut);
    if (r != MMSYSERR_NOERROR) {
        m_strError.Format("CWaveAudioIO: CloseWaveOut(): waveOutReset() failed with %d.", r);
        throw new CException();
    }
    for (int i = 0; i < WAVE_NUM_BUFFERS; ++i) {
        r = waveOutUnprepareHeader(m_hWaveOut, m_pWaveHdr[i], sizeof(WAVEHDR));
        if (r != MMSYSERR_NOERROR) {
            m_strError.Format("CWaveAudioIO: CloseWaveOut(): waveOutUnprepareHeader() failed with %d.", r);
            throw new CException();
        }
    }
    r = waveOutClose(m_hWaveOut);
    if (r != MMSYSERR_NOERROR) {
        m_strError.Format("CWaveAudioIO: CloseWaveOut(): waveOutClose() failed with %d.", r);
        throw new CException();
    }
    m_hWaveOut = NULL;
    m_bWaveOutOpen = FALSE;
}

void CWaveAudioIO::StartWaveIn()
{
    m_pCurWaveHdr = m_pWaveHdr[0];
    QueueBuffer();
    m_pCurWaveHdr = m_pWaveHdr[1];
    QueueBuffer();
    MMRESULT r = waveInStart(m_hWaveIn);
    if (r != MMSYSERR_NOERROR) {
        m_strError.Format("CWaveAudioIO: StartWaveIn(): waveInStart() failed with %d.", r);
        throw new CException();
    }
}

void CWaveAudioIO::QueueAllBuffers()
{
    for (int i = 0; i < WAVE_NUM_BUFFERS; ++i) {
        m_pCurWaveHdr = m_pWaveHdr[i];
        QueueBuffer();
    }
}
