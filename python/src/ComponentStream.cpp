#include "ComponentStream.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "StreamError.h"
#include "afx/MemoryException.h"
#include "vector/FVMException.h"
#include "win/WaveStats.h"

namespace {

// The library holds one WAVE reader and writer and one TIMIT reader for the
// whole process, and one device layer whose window goes to the newest
// component unless a card is open: a second file stream would take the
// readers from the first, and beside an open card no component can be made.
std::mutex g_streamsLock;
int g_nFileStreams = 0;
int g_nDeviceStreams = 0;

const char kSecondFileStream[] =
    "zoqain: another file stream is still open; the library's one WAVE file object serves one file at a "
    "time. Close the first stream (or let it run out) before opening the next.";
const char kSecondDeviceStream[] =
    "zoqain: a sound-card stream is still open; the library's one device layer serves it alone. Close it "
    "before opening another stream.";

bool HoldsFile(UINT nMode) { return nMode != MODE_WAVE_INPUT; }

bool IsDeviceMode(UINT nMode)
{
    return nMode == MODE_WAVE_INPUT || nMode == MODE_FILE_PLAYBACK || nMode == MODE_WAVE_INPUT_RECORD;
}

void CheckRoomLocked(UINT nMode)
{
    if (g_nDeviceStreams > 0)
        throw CStreamError(kSecondDeviceStream);
    if (HoldsFile(nMode) && g_nFileStreams > 0)
        throw CStreamError(kSecondFileStream);
}
const char kOtherThread[] = "zoqain: a stream must be used on the thread that opened it.";
const char kClosed[] = "zoqain: the stream is closed.";
// The component's text for a file run that reached the end of its data.
const char kEndOfFile[] = "CZOQAudioInput::ContFileInput(): End of file reached.";
const char kCardEnded[] = "zoqain: the sound card ended the stream by itself.";

// Watch ticks to wait for the card to open or close before giving up on it.
const int kPatienceTicks = 100;
const UINT kWatchMilliseconds = 50;

std::string DriverError()
{
    char szText[512] = "";
    ZoqGetWaveDriverError(szText, sizeof szText);
    return szText;
}

}  // namespace

CComponentStream::CComponentStream(const StreamSettings& settings)
    : m_settings(settings), m_window(*this), m_dwThread(GetCurrentThreadId())
{
    {
        std::lock_guard<std::mutex> lock(g_streamsLock);
        CheckRoomLocked(settings.nMode);
        g_nFileStreams += HoldsFile() ? 1 : 0;
        g_nDeviceStreams += IsDeviceMode() ? 1 : 0;
        m_bCounted = true;
    }
    try {
        if (!m_window.CreateHidden())
            throw CStreamError("zoqain: the notification window cannot be created.");
        if (!m_component.Create(&m_window, WM_PYZOQAIN_NOTIFY))
            throw CStreamError(ErrorText());
        Open();
        Start();
    } catch (...) {
        Release();
        throw;
    }
}

CComponentStream::~CComponentStream() { Close(); }

void CComponentStream::CheckRoom(UINT nMode)
{
    std::lock_guard<std::mutex> lock(g_streamsLock);
    CheckRoomLocked(nMode);
}

void CComponentStream::CheckNoFileStream()
{
    std::lock_guard<std::mutex> lock(g_streamsLock);
    if (g_nFileStreams > 0)
        throw CStreamError(kSecondFileStream);
}

bool CComponentStream::IsDeviceMode() const { return ::IsDeviceMode(m_settings.nMode); }

bool CComponentStream::HoldsFile() const { return ::HoldsFile(m_settings.nMode); }

bool CComponentStream::OnOpeningThread() const { return GetCurrentThreadId() == m_dwThread; }

void CComponentStream::Open()
{
    BOOL bOpened = FALSE;
    try {
        bOpened = m_component.Open(m_settings.dwSampleRate, m_settings.dwBufferTime, m_settings.nMode);
    } catch (CFVMException* pException) {
        pException->Delete();
        char szText[160];
        std::snprintf(szText, sizeof szText, "a block of %u ms at %u Hz holds no sample",
                      static_cast<unsigned>(m_settings.dwBufferTime), static_cast<unsigned>(m_settings.dwSampleRate));
        throw std::invalid_argument(szText);
    } catch (CMemoryException* pException) {
        pException->Delete();
        throw std::bad_alloc();
    }
    if (!bOpened)
        throw CStreamError(ErrorText());
    m_nBlockSamples = m_component.BlockSamples();
    // Sized in every mode, so that WriteBuffer itself answers a mode that
    // writes nothing.
    m_writeVector.SetSize(m_nBlockSamples, 1);
}

void CComponentStream::Start()
{
    m_strDriverErrorAtStart = DriverError();
    if (!m_component.Start(CString(m_settings.strFile.c_str()), m_settings.dwStartOffset, m_settings.dwByteCount)) {
        // A card that would not open says why only in the driver's words.
        const std::string strDriver = IsDeviceMode() ? DriverError() : std::string();
        throw CStreamError(strDriver.empty() ? ErrorText() : ErrorText() + "\n" + strDriver);
    }
    if (IsDeviceMode())
        SetTimer(m_window.GetSafeHwnd(), PYZOQAIN_WATCH_TIMER, kWatchMilliseconds, NULL);
}

void CComponentStream::OnComponentNotify(WPARAM wParam, LPARAM lParam)
{
    switch (wParam) {
    case NOTIFY_STARTED:
        m_bStarted = true;
        break;
    case NOTIFY_DATA: {
        // The vector is overwritten by the next block: it is copied now,
        // straight into the caller's array when one waits.
        const CFloatVector& block = *reinterpret_cast<const CFloatVector*>(lParam);
        const size_t nBytes = sizeof(float) * static_cast<size_t>(block.GetSize());
        if (m_pTarget != nullptr && !m_bBlockReady && block.GetSize() == m_nBlockSamples) {
            std::memcpy(m_pTarget, block.GetData(), nBytes);
            m_bBlockReady = true;
        } else {
            m_early.emplace_back(block.GetData(), block.GetData() + block.GetSize());
        }
        m_bRequestDue = m_settings.nMode == MODE_FILE_INPUT;
        break;
    }
    case NOTIFY_STOPPED:
        m_bStopped = true;
        m_lStopReason = static_cast<LONG>(lParam);
        break;
    default:
        break;
    }
}

void CComponentStream::PumpOne()
{
    MSG msg;
    if (!GetMessageA(&msg, NULL, 0, 0)) {
        // The thread was asked to quit: nothing more will come.
        m_bStopped = true;
        return;
    }
    DispatchMessageA(&msg);
}

CComponentStream::Wait CComponentStream::WaitForBlock(float* pTarget)
{
    if (!OnOpeningThread())
        throw CStreamError(kOtherThread);
    if (!m_early.empty()) {
        std::memcpy(pTarget, m_early.front().data(), sizeof(float) * m_early.front().size());
        m_early.pop_front();
        return Wait::Block;
    }
    if (m_bClosed || m_bStopped)
        return Wait::End;
    if (m_bRequestDue) {
        m_bRequestDue = false;
        m_component.RequestBuffer();
    }
    m_pTarget = pTarget;
    m_bBlockReady = false;
    m_bTick = false;
    while (!m_bBlockReady && !m_bStopped && !m_bTick)
        PumpOne();
    m_pTarget = nullptr;
    if (m_bBlockReady)
        return Wait::Block;
    if (m_bTick) {
        CheckDriver();
        return Wait::Tick;
    }
    // A card that closed without our stop and without the file running out
    // was ended by the driver.
    const bool bCardEnded = IsDeviceMode() && !m_bStopIssued && m_lStopReason != STOP_REASON_END_OF_DATA;
    // A file run that ends with any text but the end of file's (a read that
    // failed, a card that would not stop) did not reach the end of its data.
    const bool bReadsFile = m_settings.nMode == MODE_FILE_INPUT || m_settings.nMode == MODE_FILE_PLAYBACK;
    const std::string strEndError = ErrorText();
    const bool bFailedEnd = bReadsFile && m_lStopReason == STOP_REASON_END_OF_DATA && strEndError != kEndOfFile;
    Close();
    if (bFailedEnd)
        throw CStreamError(strEndError);
    if (bCardEnded) {
        const std::string strError = DriverError();
        throw CStreamError(!strError.empty() && strError != m_strDriverErrorAtStart ? strError : kCardEnded);
    }
    return Wait::End;
}

void CComponentStream::CheckDriver()
{
    const std::string strError = DriverError();
    if (strError.empty() || strError == m_strDriverErrorAtStart)
        return;
    Close();
    throw CStreamError(strError);
}

void CComponentStream::Write(const float* pValues)
{
    if (!OnOpeningThread())
        throw CStreamError(kOtherThread);
    if (m_bClosed)
        throw CStreamError(kClosed);
    std::memcpy(m_writeVector.GetData(), pValues, sizeof(float) * static_cast<size_t>(m_nBlockSamples));
    if (!m_component.WriteBuffer(&m_writeVector))
        throw CStreamError(ErrorText());
}

void CComponentStream::Close()
{
    // Windows and their queue belong to the opening thread: from any other
    // one the stream is left as it is (and keeps its claim on the library).
    if (m_bClosed || !OnOpeningThread())
        return;
    if (IsDeviceMode()) {
        // A stop asked for before the card has opened would be lost, and
        // the card would start anyway: wait for it to open first.
        int nPatience = kPatienceTicks;
        m_bTick = false;
        while (!m_bStarted && !m_bStopped && nPatience > 0) {
            PumpOne();
            if (m_bTick) {
                m_bTick = false;
                --nPatience;
            }
        }
    }
    if (!m_bStopped && m_component.IsRunning()) {
        m_bStopIssued = true;
        m_component.Stop();
        int nPatience = kPatienceTicks;
        m_bTick = false;
        while (!m_bStopped && nPatience > 0) {
            PumpOne();
            if (m_bTick || !IsDeviceMode()) {
                m_bTick = false;
                --nPatience;
            }
        }
    }
    Release();
}

// Closes whatever is still open (Close stops a component that is still
// running), ends both windows and frees the library's shared objects.
void CComponentStream::Release()
{
    if (m_window.GetSafeHwnd() != NULL)
        KillTimer(m_window.GetSafeHwnd(), PYZOQAIN_WATCH_TIMER);
    m_component.Close();
    if (m_component.GetSafeHwnd() != NULL)
        m_component.DestroyWindow();
    if (m_window.GetSafeHwnd() != NULL)
        m_window.DestroyWindow();
    m_early.clear();
    m_bClosed = true;
    if (m_bCounted) {
        std::lock_guard<std::mutex> lock(g_streamsLock);
        g_nFileStreams -= HoldsFile() ? 1 : 0;
        g_nDeviceStreams -= IsDeviceMode() ? 1 : 0;
        m_bCounted = false;
    }
}

std::string CComponentStream::ErrorText()
{
    CString strError;
    m_component.GetErrorString(strError);
    return std::string(static_cast<LPCTSTR>(strError));
}
