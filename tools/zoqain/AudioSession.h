// One cycle of zoqain's work on the library's session: the session opens
// and starts the component, the command sees each block, and Ctrl-C (or
// SIGTERM, SIGHUP, SIGQUIT) stops the cycle cleanly.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "InterruptHandler.h"
#include "component/ZOQSession.h"
#include "files/ReadPolicy.h"

class CArgParser;
class CSessionClient;

struct SessionCycle {
    DWORD dwSampleRate = 8000;
    DWORD dwBufferTime = 20;
    UINT nMode = MODE_FILE_INPUT;
    std::string strFile;
    DWORD dwStartOffset = 0;
    DWORD dwByteCount = 0;
    // The channel read, 1-based; 0 for a mono file.
    int nChannel = 0;
    // The file's facts as QueryReadable gave them, so that the session need not read them again.
    std::optional<ZOQFILEFACTS> facts;
};

class CAudioSession {
public:
    CAudioSession() = default;
    CAudioSession(const CAudioSession&) = delete;
    CAudioSession& operator=(const CAudioSession&) = delete;

    // The facts of a sound file; throws CCommandError naming the file, the
    // cause and the component's text.
    static ZOQFILEFACTS QueryFile(const std::string& strFile);
    // The read policy of a file the component reads as it is meant: throws
    // CCommandError with the cause of a refusal, and warns on standard error
    // of a file that holds less, or more, than the component reads.
    static CReadPolicy QueryReadable(const std::string& strFile, int nChannel);
    // The channel --channel names, 0 without it.
    static int Channel(const CArgParser& args);
    // The same for a file whose samples are to be given as stored, of
    // nChannel (1-based; 0 for a file's only one): refused with
    // CReadPolicy::StoredRefusal's cause.
    static CReadPolicy QueryStored(const std::string& strFile, int nChannel);
    // zoqain's words for a session's failure: "zoqain: FILE: cause", then the
    // component's text; a failed read as "FILE: text", a card's in its own words.
    static std::string Message(const CZOQSessionError& error);
    // Runs one cycle to its end; throws CCommandError.
    void Run(const SessionCycle& cycle, CSessionClient& client);
    // Runs a cycle on the sound card (bInput: from its microphone): a failure
    // before the card started is told with the rates the card takes.
    void RunOnCard(const SessionCycle& cycle, CSessionClient& client, bool bInput);

    // Asks the running cycle to stop after this block.
    void RequestStop();
    // Ends the cycle with an error of the program's own: stops, then Run throws.
    void Fail(const std::string& strError);
    // Recording: hands the block to the component's WriteBuffer; a write that
    // fails ends the run with its cause. False, without a failure, when the
    // block was refused whole at the WAVE file's size limit: the recording is
    // complete up to there and the run is to end cleanly.
    bool Write(const CZOQSession::Block& block);
    // Why the last Write was refused at the size limit, in the system's words.
    const std::string& LimitCause() const { return m_strLimitCause; }
    // Fails the run for a write into the recording that did not get there, with its cause.
    void FailWrite(const CZOQSessionError& error);

    bool Interrupted() const { return m_interrupt.Interrupted(); }
    // Whether the component said it runs: a failure after that is no refusal of the rate.
    bool Started() const { return m_bStarted; }
    // The status of a run ended by a signal: 130 for SIGINT, 129 for SIGHUP,
    // 143 for SIGTERM and SIGQUIT.
    int InterruptStatus() const;
    // The same for any run that the handler stopped.
    static int StatusOf(const CInterruptHandler& interrupt);
    // "end of data", "interrupted" or "stopped".
    std::string StopReasonText() const;

private:
    static void Warn(const std::string& strFile, const CReadPolicy& policy);
    void Pull(CSessionClient& client);

    CInterruptHandler m_interrupt;
    std::unique_ptr<CZOQSession> m_pSession;
    bool m_bStarted = false;
    bool m_bEndOfData = false;
    std::string m_strFile;
    std::string m_strFailure;
    std::string m_strLimitCause;
};
