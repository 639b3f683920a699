#include "AudioSession.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "CommandError.h"
#include "DeviceStatistics.h"
#include "FileCheck.h"
#include "SessionClient.h"
#include "vector/FVMException.h"

CAudioSession::CAudioSession() : m_window(*this) {}

CAudioSession::~CAudioSession()
{
    m_pInterrupt.reset();
    if (m_component.GetSafeHwnd() != NULL)
        m_component.DestroyWindow();
    if (m_window.GetSafeHwnd() != NULL)
        m_window.DestroyWindow();
}

void CAudioSession::Create()
{
    if (!m_window.CreateHidden())
        throw CCommandError("zoqain: the notification window cannot be created.");
    m_pInterrupt = std::make_unique<CInterruptHandler>(m_window.GetSafeHwnd());
    if (!m_component.Create(&m_window, WM_ZOQAIN_NOTIFY))
        throw CCommandError(ErrorText());
}

ZOQFILEFACTS CAudioSession::QueryFile(const std::string& strFile)
{
    ZOQFILEFACTS facts;
    if (!m_component.GetFileFacts(CString(strFile.c_str()), &facts))
        throw CCommandError(CFileCheck::Message(strFile, CFileCheck::InputCause(strFile), ErrorText()));
    return facts;
}

void CAudioSession::Run(const SessionCycle& cycle, CSessionClient& client)
{
    m_pClient = &client;
    m_nMode = cycle.nMode;
    m_strFile = cycle.strFile;
    m_bStarted = m_bStopPending = m_bStopIssued = m_bStopped = false;
    m_lStopReason = STOP_REASON_CALLER;
    m_strFailure.clear();

    m_strDriverErrorAtStart = CDeviceStatistics::DriverError();
    if (cycle.nMode == MODE_FILE_INPUT || cycle.nMode == MODE_FILE_PLAYBACK)
        CheckBlockFits(cycle, QueryFile(cycle.strFile));
    const bool bDeviceMode =
        cycle.nMode == MODE_WAVE_INPUT || cycle.nMode == MODE_FILE_PLAYBACK || cycle.nMode == MODE_WAVE_INPUT_RECORD;
    try {
        Open(cycle);
    } catch (const CCommandError& error) {
        throw CCommandError(bDeviceMode ? WithDriverError(error.what()) : error.what());
    }
    if (!m_component.Start(CString(cycle.strFile.c_str()), cycle.dwStartOffset, cycle.dwByteCount)) {
        std::string strError = ErrorText();
        if (strError == "CZOQAudioInput::Start(): m_WaveFile.OpenWrite() failed.")
            strError = CFileCheck::Message(cycle.strFile, CFileCheck::WriteCause(cycle.strFile), strError);
        else if (bDeviceMode)
            strError = WithDriverError(strError);
        m_component.Close();
        throw CCommandError(strError);
    }
    if (bDeviceMode)
        SetTimer(m_window.GetSafeHwnd(), ZOQAIN_WATCH_TIMER, 250, NULL);
    RunLoop();
    if (bDeviceMode) {
        KillTimer(m_window.GetSafeHwnd(), ZOQAIN_WATCH_TIMER);
        CheckDeviceEnding();
    }
    // A recording that lost bytes or sizes is a failure even after a clean stop.
    if (!m_component.Close())
        FailWrite();
    m_pClient = nullptr;
    if (!m_strFailure.empty())
        throw CCommandError(m_strFailure);
}

void CAudioSession::Open(const SessionCycle& cycle)
{
    BOOL bOpened = FALSE;
    try {
        bOpened = m_component.Open(cycle.dwSampleRate, cycle.dwBufferTime, cycle.nMode);
    } catch (CException* pException) {
        char szText[256] = "";
        if (!pException->GetErrorMessage(szText, sizeof szText)) {
            const CFVMException* pVector = dynamic_cast<CFVMException*>(pException);
            std::snprintf(szText, sizeof szText,
                          "zoqain: CZOQAudioInput::Open() threw CFVMException %d: a block of %u ms at %u Hz "
                          "cannot be made.",
                          pVector ? pVector->m_cause : 0, cycle.dwBufferTime, cycle.dwSampleRate);
        }
        pException->Delete();
        throw CCommandError(szText);
    }
    if (!bOpened)
        throw CCommandError(ErrorText());
}

// Open allocates 8 bytes for every sample of a block (two raw copies and the
// floats) at the rate a file's header names. A block larger than the file's
// data (as its header claims, but no more than the file holds) and than
// kMostBlockBytes is refused before that, so that a header claiming an absurd
// rate or size cannot take the memory; a block takes at most four times the
// larger of the two.
void CAudioSession::CheckBlockFits(const SessionCycle& cycle, const ZOQFILEFACTS& facts)
{
    const double dBlockBytes = 2.0 * cycle.dwBufferTime * static_cast<double>(cycle.dwSampleRate) * 0.001;
    const double dDataBytes = static_cast<double>(std::min<uint64_t>(facts.dwNumBytes, facts.nBytesHeld));
    if (dBlockBytes <= kMostBlockBytes || dBlockBytes <= dDataBytes)
        return;
    char szText[160];
    std::snprintf(szText, sizeof szText,
                  ": a block of %u ms at %u Hz (%.0f bytes) is larger than the file's %.0f bytes of data",
                  cycle.dwBufferTime, cycle.dwSampleRate, dBlockBytes, dDataBytes);
    throw CCommandError("zoqain: " + cycle.strFile + szText);
}

// The driver knows why a device did not open; the component has only its
// result code.
std::string CAudioSession::WithDriverError(const std::string& strError)
{
    const std::string strDriverError = CDeviceStatistics::DriverError();
    return strDriverError.empty() ? strError : strError + "\n" + strDriverError;
}

void CAudioSession::RunLoop()
{
    MSG msg;
    while (!m_bStopped && GetMessageA(&msg, NULL, 0, 0))
        DispatchMessageA(&msg);
    // A stop asked for as the cycle ended must not end the next one.
    while (PeekMessageA(&msg, m_window.GetSafeHwnd(), WM_ZOQAIN_STOP, WM_ZOQAIN_STOP, PM_REMOVE)) {
    }
}

void CAudioSession::RequestStop() { m_window.PostMessage(WM_ZOQAIN_STOP); }

void CAudioSession::FailWrite()
{
    Fail(CFileCheck::Message(m_strFile, CFileCheck::WriteCause(m_strFile), ErrorText()));
}

void CAudioSession::Fail(const std::string& strError)
{
    if (m_strFailure.empty())
        m_strFailure = strError;
    RequestStop();
}

void CAudioSession::OnComponentNotify(WPARAM wParam, LPARAM lParam)
{
    if (m_pClient == nullptr)
        return;
    // Nothing may unwind through the component's window procedures: a
    // command's failure ends the cycle instead.
    try {
        switch (wParam) {
        case NOTIFY_STARTED:
            m_bStarted = true;
            m_pClient->OnStarted(*this);
            if (m_bStopPending)
                IssueStop();
            break;
        case NOTIFY_DATA:
            m_pClient->OnBlock(*this, *reinterpret_cast<CFloatVector*>(lParam));
            if (m_nMode == MODE_FILE_INPUT && !m_bStopPending && !m_bStopIssued)
                m_component.RequestBuffer();
            break;
        case NOTIFY_STOPPED:
            m_lStopReason = static_cast<LONG>(lParam);
            m_bStopped = true;
            CheckEndOfData();
            m_pClient->OnStopped(*this, m_lStopReason);
            break;
        default:
            break;
        }
    } catch (const std::exception& error) {
        Fail(error.what());
    } catch (CException* pException) {
        char szText[256] = "zoqain: the class library reported an error.";
        pException->GetErrorMessage(szText, sizeof szText);
        pException->Delete();
        Fail(szText);
    }
}

// A file input ends at the end of its data with the end of file's text; any
// other text is a read that failed, and the blocks before it are not the file.
void CAudioSession::CheckEndOfData()
{
    const bool bReadsFile = m_nMode == MODE_FILE_INPUT || m_nMode == MODE_FILE_PLAYBACK;
    if (!bReadsFile || m_lStopReason != STOP_REASON_END_OF_DATA)
        return;
    const std::string strError = ErrorText();
    if (strError != "CZOQAudioInput::ContFileInput(): End of file reached.")
        Fail(m_strFile + ": " + strError);
}

void CAudioSession::OnInterrupt(DWORD dwCtrlType)
{
    m_bInterrupted = true;
    m_dwInterrupt = dwCtrlType;
    OnStopRequest();
}

void CAudioSession::OnStopRequest()
{
    if (m_bStopped || m_pClient == nullptr)
        return;
    if (m_bStarted)
        IssueStop();
    else
        m_bStopPending = true;
}

// A device run that closed without our Stop and without its file running
// out was ended by the device: a start that failed, or a card that went.
void CAudioSession::CheckDeviceEnding()
{
    if (m_bStopIssued || m_lStopReason == STOP_REASON_END_OF_DATA || !m_strFailure.empty())
        return;
    const std::string strError = CDeviceStatistics::DriverError();
    m_strFailure = !strError.empty() && strError != m_strDriverErrorAtStart
                       ? strError
                       : "zoqain: the sound card ended the run by itself.";
}

void CAudioSession::OnTick()
{
    if (!m_bStarted || m_bStopIssued || m_bStopped)
        return;
    const std::string strError = CDeviceStatistics::DriverError();
    if (!strError.empty() && strError != m_strDriverErrorAtStart)
        Fail(strError);
}

void CAudioSession::IssueStop()
{
    if (m_bStopIssued)
        return;
    m_bStopIssued = true;
    if (!m_component.Stop())
        Fail(ErrorText());
}

std::string CAudioSession::StopReasonText() const
{
    if (m_bInterrupted)
        return "interrupted";
    return m_lStopReason == STOP_REASON_END_OF_DATA ? "end of data" : "stopped";
}

std::string CAudioSession::ErrorText()
{
    CString strError;
    m_component.GetErrorString(strError);
    return std::string(static_cast<LPCTSTR>(strError));
}
