#include "AudioSession.h"

#include <cstdio>
#include <exception>

#include "ArgParser.h"
#include "CommandError.h"
#include "DeviceProbe.h"
#include "InputFile.h"
#include "SessionClient.h"

ZOQFILEFACTS CAudioSession::QueryFile(const std::string& strFile)
{
    try {
        return CZOQSession::QueryFile(strFile);
    } catch (const CZOQSessionError& error) {
        throw CCommandError(CCommandError::ForFile(strFile,
                                                   static_cast<LPCTSTR>(CReadPolicy::InputCause(strFile.c_str())),
                                                   error.ComponentText()));
    }
}

CReadPolicy CAudioSession::QueryReadable(const std::string& strFile, int nChannel)
{
    const CReadPolicy policy(QueryFile(strFile), nChannel);
    CCommandError::ThrowIf(strFile, policy.Refusal());
    Warn(strFile, policy);
    return policy;
}

CReadPolicy CAudioSession::QueryStored(const std::string& strFile, int nChannel)
{
    const CReadPolicy policy(QueryFile(strFile));
    CCommandError::ThrowIf(strFile, policy.StoredRefusal(nChannel));
    Warn(strFile, policy);
    return policy;
}

void CAudioSession::Warn(const std::string& strFile, const CReadPolicy& policy)
{
    const CString strWarning = policy.Warning();
    if (!strWarning.IsEmpty())
        std::fprintf(
            stderr, "%s\n",
            CInputFile::InWords("zoqain: " + strFile + ": warning: " + static_cast<LPCTSTR>(strWarning)).c_str());
}

int CAudioSession::Channel(const CArgParser& args)
{
    return static_cast<int>(args.Number("channel", 0, 1, 65535));
}

std::string CAudioSession::Message(const CZOQSessionError& error)
{
    switch (error.End().GetKind()) {
    case CZOQSessionEnd::ReadFailed: return error.File() + ": " + error.ComponentText();
    case CZOQSessionEnd::CardFailed: return error.what();
    default: return error.Cause().empty() ? error.what() : "zoqain: " + std::string(error.what());
    }
}

void CAudioSession::Run(const SessionCycle& cycle, CSessionClient& client)
{
    m_bStarted = m_bEndOfData = false;
    m_strFile = cycle.strFile;
    m_strFailure.clear();
    CZOQSession::Settings settings;
    settings.nMode = cycle.nMode;
    settings.strFile = cycle.strFile;
    settings.dwSampleRate = cycle.dwSampleRate;
    settings.dwBufferTime = cycle.dwBufferTime;
    settings.dwStartOffset = cycle.dwStartOffset;
    settings.dwByteCount = cycle.dwByteCount;
    settings.nChannel = cycle.nChannel;
    settings.facts = cycle.facts;
    try {
        m_pSession = std::make_unique<CZOQSession>(settings);
    } catch (const CZOQSessionError& error) {
        throw CCommandError(Message(error));
    }
    m_interrupt.Watch(m_pSession.get());
    Pull(client);
    m_interrupt.Watch(nullptr);
    m_bStarted = m_pSession->Started();
    m_bEndOfData = m_pSession->End().GetKind() == CZOQSessionEnd::EndOfData;
    // A recording that lost bytes or sizes is a failure even after a clean stop.
    try {
        m_pSession->Close();
    } catch (const CZOQSessionError& error) {
        FailWrite(error);
    }
    m_pSession.reset();
    if (!m_strFailure.empty())
        throw CCommandError(m_strFailure);
}

void CAudioSession::Pull(CSessionClient& client)
{
    for (;;) {
        CZOQSession::Block block;
        try {
            block = m_pSession->Next();
        } catch (const CZOQSessionError& error) {
            // An error already kept by Fail is the earlier cause and wins.
            if (m_strFailure.empty())
                m_strFailure = Message(error);
            return;
        }
        if (!block)
            return;
        // A command's failure ends the cycle: the session stops, then Run throws.
        try {
            client.OnBlock(*this, block);
        } catch (const std::exception& error) {
            // The loop goes on after this: Next is called until it gives an empty block or throws.
            Fail(error.what());
        }
    }
}

void CAudioSession::RequestStop()
{
    if (m_pSession)
        m_pSession->Stop();
}

void CAudioSession::Fail(const std::string& strError)
{
    if (m_strFailure.empty())
        m_strFailure = strError;
    RequestStop();
}

bool CAudioSession::Write(const CZOQSession::Block& block)
{
    try {
        m_pSession->Write(block.begin(), block.size());
    } catch (const CZOQSessionError& error) {
        if (error.Kind() == CZOQSessionError::SizeLimit) {
            m_strLimitCause = error.Cause();
            return false;
        }
        FailWrite(error);
    }
    return true;
}

void CAudioSession::FailWrite(const CZOQSessionError& error)
{
    Fail(CCommandError::ForFile(m_strFile, error.Cause(), error.ComponentText()));
}

int CAudioSession::InterruptStatus() const
{
    return StatusOf(m_interrupt);
}

int CAudioSession::StatusOf(const CInterruptHandler& interrupt)
{
    const DWORD dwCtrlType = interrupt.CtrlType();
    return dwCtrlType == CTRL_C_EVENT ? 130 : dwCtrlType == CTRL_CLOSE_EVENT ? 129 : 143;
}

std::string CAudioSession::StopReasonText() const
{
    if (Interrupted())
        return "interrupted";
    return m_bEndOfData ? "end of data" : "stopped";
}

void CAudioSession::RunOnCard(const SessionCycle& cycle, CSessionClient& client, bool bInput)
{
    try {
        Run(cycle, client);
    } catch (const CCommandError& error) {
        if (Started())
            throw;
        throw CCommandError(CDeviceProbe::WithRatesTaken(error.what(), cycle.dwSampleRate, bInput));
    }
}
