#include "device/WaveAudioIO.h"

#include <cstring>
#include <initializer_list>

#include "afx/Exception.h"
#include "win/WaveRates.h"

namespace {

const UINT kBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE;
const UINT kDeviceWindowId = 1002;

// Input keeps two blocks with the card, so that one is recorded while the
// other waits for its owner; output queues all of them before it plays.
const int kInputBlocks = 2;
const int kOutputBlocks = WAVE_NUM_BUFFERS;

// One direction of the card: its calls, messages and blocks, and the names its
// error texts give, so that both directions take one path.
struct DeviceCalls {
    UINT (*pfnNumDevs)();
    MMRESULT (*pfnOpen)(void** phDevice, const WAVEFORMATEX* pFormat, HWND hWnd);
    MMRESULT (*pfnPrepare)(void* hDevice, WAVEHDR* pwh);
    MMRESULT (*pfnQueue)(void* hDevice, WAVEHDR* pwh);
    MMRESULT (*pfnReset)(void* hDevice);
    MMRESULT (*pfnUnprepare)(void* hDevice, WAVEHDR* pwh);
    MMRESULT (*pfnClose)(void* hDevice);
    UINT nOpenMsg;
    UINT nCloseMsg;
    int nHeaders;
    // Input records into silent blocks; output plays what its owner put there.
    bool bSilenceBlocks;
    const char* pszDevice;  // "WaveIn": OpenWaveIn(), CloseWaveIn()
    const char* pszApi;  // "waveIn": waveInOpen(), waveInReset(), ...
    const char* pszQueue;
    const char* pszNoDevices;
};

template <class H>
MMRESULT OpenWithWindow(MMRESULT (*pfnOpen)(H*, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD), void** phDevice,
                        const WAVEFORMATEX* pFormat, HWND hWnd)
{
    H hDevice = NULL;
    const MMRESULT r = pfnOpen(&hDevice, WAVE_MAPPER, pFormat, reinterpret_cast<DWORD_PTR>(hWnd), 0, CALLBACK_WINDOW);
    *phDevice = hDevice;
    return r;
}

const DeviceCalls kInputCalls = {
    waveInGetNumDevs,
    [](void** ph, const WAVEFORMATEX* pFormat, HWND hWnd) { return OpenWithWindow(waveInOpen, ph, pFormat, hWnd); },
    [](void* h, WAVEHDR* pwh) { return waveInPrepareHeader(static_cast<HWAVEIN>(h), pwh, sizeof(WAVEHDR)); },
    [](void* h, WAVEHDR* pwh) { return waveInAddBuffer(static_cast<HWAVEIN>(h), pwh, sizeof(WAVEHDR)); },
    [](void* h) { return waveInReset(static_cast<HWAVEIN>(h)); },
    [](void* h, WAVEHDR* pwh) { return waveInUnprepareHeader(static_cast<HWAVEIN>(h), pwh, sizeof(WAVEHDR)); },
    [](void* h) { return waveInClose(static_cast<HWAVEIN>(h)); },
    MM_WIM_OPEN,
    MM_WIM_CLOSE,
    kInputBlocks,
    true,
    "WaveIn",
    "waveIn",
    "waveInAddBuffer",
    "CWaveAudioIO: OpenWaveIn(): No input devices found.",
};

const DeviceCalls kOutputCalls = {
    waveOutGetNumDevs,
    [](void** ph, const WAVEFORMATEX* pFormat, HWND hWnd) { return OpenWithWindow(waveOutOpen, ph, pFormat, hWnd); },
    [](void* h, WAVEHDR* pwh) { return waveOutPrepareHeader(static_cast<HWAVEOUT>(h), pwh, sizeof(WAVEHDR)); },
    [](void* h, WAVEHDR* pwh) { return waveOutWrite(static_cast<HWAVEOUT>(h), pwh, sizeof(WAVEHDR)); },
    [](void* h) { return waveOutReset(static_cast<HWAVEOUT>(h)); },
    [](void* h, WAVEHDR* pwh) { return waveOutUnprepareHeader(static_cast<HWAVEOUT>(h), pwh, sizeof(WAVEHDR)); },
    [](void* h) { return waveOutClose(static_cast<HWAVEOUT>(h)); },
    MM_WOM_OPEN,
    MM_WOM_CLOSE,
    kOutputBlocks,
    false,
    "WaveOut",
    "waveOut",
    "waveOutWrite",
    "CWaveAudioIO: OpenWaveOut(): Not ouput devices found.",
};

void FillHeader(WAVEHDR* pwh, BYTE* pData, UINT nBytes)
{
    pwh->lpData = reinterpret_cast<LPSTR>(pData);
    pwh->dwBufferLength = nBytes;
    pwh->dwFlags = 0;
    pwh->dwLoops = 0;
}

// Locked, zeroed memory of nBytes for each of the layer's blocks (or their
// headers); throws when a slot is still taken or memory runs out, leaving
// what it got for FreeLocked.
template <class T>
void AllocLocked(HGLOBAL* phMemory, T** ppMemory, size_t nBytes)
{
    for (int i = 0; i < WAVE_NUM_BUFFERS; ++i) {
        if (phMemory[i] != NULL || ppMemory[i] != NULL)
            throw new CException();
        phMemory[i] = GlobalAlloc(kBlockFlags, nBytes);
        if (phMemory[i] == NULL)
            throw new CException();
        ppMemory[i] = static_cast<T*>(GlobalLock(phMemory[i]));
        if (ppMemory[i] == NULL)
            throw new CException();
    }
}

template <class T>
void FreeLocked(HGLOBAL* phMemory, T** ppMemory)
{
    for (int i = 0; i < WAVE_NUM_BUFFERS; ++i) {
        if (phMemory[i] != NULL) {
            GlobalUnlock(phMemory[i]);
            GlobalFree(phMemory[i]);
            phMemory[i] = NULL;
            ppMemory[i] = NULL;
        }
    }
}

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
void EndFlowIfDry(CWaveAudioIO& io, const DeviceCalls& calls, BOOL& bRunning, H& hDevice, WAVEHDR* const* ppHeaders)
{
    if (bRunning && !AnyInFlight(ppHeaders, calls.nHeaders)) {
        bRunning = FALSE;
        EndRun(io, calls, hDevice, ppHeaders);
    }
}

// Closing under a device: it gives every block back first. FALSE when it
// would not close, and keeps its blocks.
template <class H>
bool GiveUpHeldDevice(const DeviceCalls& calls, H& hDevice, BOOL& bDeviceOpen, WAVEHDR* const* ppHeaders)
{
    if (hDevice == NULL)
        return true;
    if (!GiveUpDevice(calls, hDevice, ppHeaders))
        return false;
    hDevice = NULL;
    bDeviceOpen = FALSE;
    return true;
}

// A prepare failed on a device that opened: the open is undone quietly.
template <class H>
void UndoOpen(HWND hWnd, const DeviceCalls& calls, H& hDevice, BOOL bDeviceOpen, WAVEHDR* const* ppHeaders)
{
    if (hDevice != NULL && !bDeviceOpen && GiveUpDevice(calls, hDevice, ppHeaders)) {
        DiscardOpenAndClose(hWnd, calls, hDevice);
        hDevice = NULL;
    }
}

// What a device's failed call leaves as the layer's text, in the form
// "CWaveAudioIO: OpenWaveIn(): waveInOpen() failed with 4.".
void SetCallError(CString& strError, const char* pszStep, const DeviceCalls& calls, const char* pszCall, MMRESULT r)
{
    strError.Format("CWaveAudioIO: %s%s(): %s%s() failed with %d.", pszStep, calls.pszDevice, calls.pszApi, pszCall,
                    static_cast<int>(r));
}

// Opens the device for the layer's window and prepares its blocks, throwing
// with the layer's text set when a step fails.
template <class H>
void OpenDevice(const DeviceCalls& calls, H& hDevice, HWND hWnd, DWORD dwSampleRate, BYTE* const* ppBuffers,
                WAVEHDR* const* ppHeaders, UINT nBufferBytes, CString& strError)
{
    const WAVEFORMATEX format = ZoqMonoWaveFormat(dwSampleRate);
    if (calls.pfnNumDevs() == 0) {
        strError = calls.pszNoDevices;
        throw new CException();
    }
    void* hOpened = NULL;
    MMRESULT r = calls.pfnOpen(&hOpened, &format, hWnd);
    hDevice = static_cast<H>(hOpened);
    if (r != MMSYSERR_NOERROR) {
        hDevice = NULL;
        SetCallError(strError, "Open", calls, "Open", r);
        throw new CException();
    }
    for (int i = 0; i < calls.nHeaders; ++i) {
        if (calls.bSilenceBlocks)
            std::memset(ppBuffers[i], 0, nBufferBytes);
        FillHeader(ppHeaders[i], ppBuffers[i], nBufferBytes);
        r = calls.pfnPrepare(hDevice, ppHeaders[i]);
        if (r != MMSYSERR_NOERROR) {
            SetCallError(strError, "Open", calls, "PrepareHeader", r);
            throw new CException();
        }
    }
}

// Resets a running device, takes its blocks back and closes it, throwing with
// the layer's text set at the first step that fails; nothing for a device
// that does not run.
template <class H>
void CloseDevice(const DeviceCalls& calls, H& hDevice, BOOL& bDeviceOpen, WAVEHDR* const* ppHeaders, CString& strError)
{
    if (!bDeviceOpen)
        return;
    MMRESULT r = calls.pfnReset(hDevice);
    if (r != MMSYSERR_NOERROR) {
        SetCallError(strError, "Close", calls, "Reset", r);
        throw new CException();
    }
    for (int i = 0; i < calls.nHeaders; ++i) {
        r = calls.pfnUnprepare(hDevice, ppHeaders[i]);
        if (r != MMSYSERR_NOERROR) {
            SetCallError(strError, "Close", calls, "UnprepareHeader", r);
            throw new CException();
        }
    }
    r = calls.pfnClose(hDevice);
    if (r != MMSYSERR_NOERROR) {
        SetCallError(strError, "Close", calls, "Close", r);
        throw new CException();
    }
    hDevice = NULL;
    bDeviceOpen = FALSE;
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
        // The window of an owner whose thread has ended cannot be destroyed
        // here (windows belong to their thread): it is let go.
        if (!CWnd::DestroyWindow())
            Detach();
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
    if (!GiveUpHeldDevice(kInputCalls, m_hWaveIn, m_bWaveInOpen, m_pWaveHdr) ||
        !GiveUpHeldDevice(kOutputCalls, m_hWaveOut, m_bWaveOutOpen, m_pWaveHdr))
        return TRUE;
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
        if (m_nDirection == WAVE_DIR_IN)
            UndoOpen(m_hWnd, kInputCalls, m_hWaveIn, m_bWaveInOpen, m_pWaveHdr);
        else if (m_nDirection == WAVE_DIR_OUT)
            UndoOpen(m_hWnd, kOutputCalls, m_hWaveOut, m_bWaveOutOpen, m_pWaveHdr);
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
    if (m_nDirection != WAVE_DIR_IN && m_nDirection != WAVE_DIR_OUT)
        return TRUE;
    const bool bInput = m_nDirection == WAVE_DIR_IN;
    const DeviceCalls& calls = bInput ? kInputCalls : kOutputCalls;
    void* hDevice = bInput ? static_cast<void*>(m_hWaveIn) : static_cast<void*>(m_hWaveOut);
    const MMRESULT r = calls.pfnQueue(hDevice, m_pCurWaveHdr);
    if (r != MMSYSERR_NOERROR) {
        m_strError.Format("CWaveAudioIO: QueueBuffer(): %s() failed with %d.", calls.pszQueue, static_cast<int>(r));
        return FALSE;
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
    default: return CWnd::WindowProc(message, wParam, lParam);
    }
}

void CWaveAudioIO::AllocBuffers()
{
    AllocLocked(m_hBuffer, m_pBuffer, m_nBufferBytes);
}

void CWaveAudioIO::AllocHeaders()
{
    AllocLocked(m_hWaveHdr, m_pWaveHdr, sizeof(WAVEHDR));
}

void CWaveAudioIO::FreeBuffers()
{
    FreeLocked(m_hBuffer, m_pBuffer);
}

void CWaveAudioIO::FreeHeaders()
{
    FreeLocked(m_hWaveHdr, m_pWaveHdr);
}

void CWaveAudioIO::OpenWaveIn()
{
    OpenDevice(kInputCalls, m_hWaveIn, GetSafeHwnd(), m_dwSampleRate, m_pBuffer, m_pWaveHdr, m_nBufferBytes,
               m_strError);
}

void CWaveAudioIO::CloseWaveIn()
{
    CloseDevice(kInputCalls, m_hWaveIn, m_bWaveInOpen, m_pWaveHdr, m_strError);
}

void CWaveAudioIO::OpenWaveOut()
{
    OpenDevice(kOutputCalls, m_hWaveOut, GetSafeHwnd(), m_dwSampleRate, m_pBuffer, m_pWaveHdr, m_nBufferBytes,
               m_strError);
}

void CWaveAudioIO::CloseWaveOut()
{
    CloseDevice(kOutputCalls, m_hWaveOut, m_bWaveOutOpen, m_pWaveHdr, m_strError);
}

void CWaveAudioIO::StartWaveIn()
{
    for (int i = 0; i < kInputBlocks; ++i) {
        m_pCurWaveHdr = m_pWaveHdr[i];
        QueueBuffer();
    }
    MMRESULT r = waveInStart(m_hWaveIn);
    if (r != MMSYSERR_NOERROR) {
        m_strError.Format("CWaveAudioIO: StartWaveIn(): waveInStart() failed with %d.", r);
        throw new CException();
    }
}

void CWaveAudioIO::QueueAllBuffers()
{
    for (int i = 0; i < kOutputBlocks; ++i) {
        m_pCurWaveHdr = m_pWaveHdr[i];
        QueueBuffer();
    }
}
