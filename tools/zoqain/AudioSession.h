// One component driven the way a desktop program drives it: a hidden window
// of our own receives the notices, the component is its child, and a
// GetMessageA/DispatchMessageA loop runs each cycle of Open, Start, blocks,
// NOTIFY_STOPPED, Close. Ctrl-C stops the cycle cleanly.
#pragma once

#include <memory>
#include <string>

#include "InterruptHandler.h"
#include "NotifySink.h"
#include "NotifyWindow.h"
#include "ZoqainInput.h"

class CSessionClient;

struct SessionCycle {
    DWORD dwSampleRate = 8000;
    DWORD dwBufferTime = 20;
    UINT nMode = MODE_FILE_INPUT;
    std::string strFile;
    DWORD dwStartOffset = 0;
    DWORD dwByteCount = 0;
};

class CAudioSession : public CNotifySink {
public:
    // The largest block a file may be read in when its data is smaller (1 MiB).
    static constexpr double kMostBlockBytes = 1048576.0;

    CAudioSession();
    ~CAudioSession() override;
    CAudioSession(const CAudioSession&) = delete;
    CAudioSession& operator=(const CAudioSession&) = delete;

    // Makes the window and the component; throws CCommandError.
    void Create();
    // The facts of a sound file, asked of the component before Open; throws
    // CCommandError naming the file, the cause and the component's text.
    ZOQFILEFACTS QueryFile(const std::string& strFile);
    // Runs one cycle to its NOTIFY_STOPPED; throws CCommandError.
    void Run(const SessionCycle& cycle, CSessionClient& client);

    // Asks the running cycle to stop, from anywhere on the loop's thread.
    void RequestStop();
    // Ends the cycle with an error of the program's own: stops, then Run throws.
    void Fail(const std::string& strError);
    // Fails the run for a write into the recording that did not get there, with its cause.
    void FailWrite();

    CZoqainInput& Component() { return m_component; }
    bool Interrupted() const { return m_bInterrupted; }
    // Whether the component said it runs: a failure after that is no refusal of the rate.
    bool Started() const { return m_bStarted; }
    // The status of a run ended by a signal: 130 for SIGINT, 129 for SIGHUP,
    // 143 for SIGTERM and SIGQUIT.
    int InterruptStatus() const
    {
        return m_dwInterrupt == CTRL_C_EVENT ? 130 : m_dwInterrupt == CTRL_CLOSE_EVENT ? 129 : 143;
    }
    LONG StopReason() const { return m_lStopReason; }
    // "end of data", "interrupted" or "stopped".
    std::string StopReasonText() const;
    std::string ErrorText();

    void OnComponentNotify(WPARAM wParam, LPARAM lParam) override;
    void OnInterrupt(DWORD dwCtrlType) override;
    void OnStopRequest() override;
    // In the sound-card modes: a device that failed for good ends the flow
    // without a closed notice, so the driver's error ends the cycle.
    void OnTick() override;

private:
    void Open(const SessionCycle& cycle);
    static void CheckBlockFits(const SessionCycle& cycle, const ZOQFILEFACTS& facts);
    void RunLoop();
    static std::string WithDriverError(const std::string& strError);
    void IssueStop();
    void CheckDeviceEnding();
    void CheckEndOfData();

    CNotifyWindow m_window;
    CZoqainInput m_component;
    std::unique_ptr<CInterruptHandler> m_pInterrupt;
    CSessionClient* m_pClient = nullptr;
    UINT m_nMode = 0;
    std::string m_strFile;
    bool m_bStarted = false;
    bool m_bStopPending = false;
    bool m_bStopIssued = false;
    bool m_bStopped = false;
    bool m_bInterrupted = false;
    DWORD m_dwInterrupt = CTRL_C_EVENT;
    LONG m_lStopReason = STOP_REASON_CALLER;
    std::string m_strFailure;
    std::string m_strDriverErrorAtStart;
};
