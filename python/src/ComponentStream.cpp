#include "ComponentStream.h"

#include <stdexcept>
#include <string>

#include "StreamError.h"
#include "win/WindowSystem.h"

namespace {
// How long a sound-card wait lasts before it comes back to the interpreter.
const DWORD kWatchMilliseconds = 50;
}  // namespace

CComponentStream::CComponentStream(const CZOQSession::Settings& settings) : m_dwThread(GetCurrentThreadId())
{
    if (settings.dwSampleRate != 0 && CZOQSession::BlockSamplesFor(settings.dwSampleRate, settings.dwBufferTime) == 0)
        throw std::invalid_argument("a block of " + std::to_string(settings.dwBufferTime) + " ms at " +
                                    std::to_string(settings.dwSampleRate) + " Hz holds no sample");
    m_pSession = std::make_unique<CZOQSession>(settings);
    m_nBlockSamples = m_pSession->BlockSamples();
    m_dwSampleRate = m_pSession->SampleRate();
    m_facts = m_pSession->Facts();
    const UINT nMode = settings.nMode;
    if (nMode == MODE_WAVE_INPUT || nMode == MODE_FILE_PLAYBACK || nMode == MODE_WAVE_INPUT_RECORD)
        m_dwWait = kWatchMilliseconds;
}

CComponentStream::Wait CComponentStream::WaitForBlock(float* pTarget)
{
    if (!m_pSession)
        return Wait::End;
    try {
        if (m_pSession->NextInto(pTarget, m_dwWait))
            return Wait::Block;
    } catch (const CZOQSessionError& error) {
        // A failed read or card: the session stops and closes before Python hears of it.
        if (error.End().GetKind() != CZOQSessionEnd::Running)
            Close();
        throw;
    }
    if (!m_pSession->Ended())
        return Wait::Tick;
    Close();
    return Wait::End;
}

void CComponentStream::Write(const float* pValues, int nSamples)
{
    if (!m_pSession)
        throw CStreamError("zoqain: the stream is closed.");
    m_pSession->Write(pValues, nSamples);
}

void CComponentStream::Close()
{
    if (!m_pSession || GetCurrentThreadId() != m_dwThread)
        return;
    std::unique_ptr<CZOQSession> pSession = std::move(m_pSession);
    pSession->Close();
}
