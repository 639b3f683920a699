/*
 * Runs one session for the Python binding and reports its progress as a full block, an end or a
 * tick. Reads and writes hold one mutex, and an empty session pointer means closed. Filling rows
 * closes the stream itself when the run ends or fails, so a later read answers End and a later
 * write throws.
 */
#include "ComponentStream.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

#include "StreamError.h"
#include "win/WindowSystem.h"

namespace {
// How long a sound-card wait lasts before it comes back to the interpreter.
const DWORD kWatchMilliseconds = 50;
}  // namespace

CComponentStream::CComponentStream(const CZOQSession::Settings& settings)
    : m_dwThread(GetCurrentThreadId()), m_nMode(settings.nMode), m_strFile(settings.strFile)
{
    // A rate of 0 passes unchecked, since it gives nothing to count samples with yet.
    if (settings.dwSampleRate != 0 && CZOQSession::BlockSamplesFor(settings.dwSampleRate, settings.dwBufferTime) == 0)
        throw std::invalid_argument("a block of " + std::to_string(settings.dwBufferTime) + " ms at " +
                                    std::to_string(settings.dwSampleRate) + " Hz holds no sample");
    m_pSession = std::make_unique<CZOQSession>(settings);
    // Kept as copies, so that they still answer after Close has emptied m_pSession.
    m_nBlockSamples = m_pSession->BlockSamples();
    m_dwSampleRate = m_pSession->SampleRate();
    m_facts = m_pSession->Facts();
    const UINT nMode = settings.nMode;
    if (nMode == MODE_WAVE_INPUT || nMode == MODE_FILE_PLAYBACK || nMode == MODE_WAVE_INPUT_RECORD)
        m_dwWait = kWatchMilliseconds;
}

bool CComponentStream::IsClosed() const
{
    std::lock_guard<std::mutex> use(m_use);
    return !m_pSession;
}

CComponentStream::Wait CComponentStream::WaitForBlock(float* pTarget)
{
    size_t nFilled = 0;
    return FillRows(pTarget, 1, &nFilled);
}

CComponentStream::Wait CComponentStream::FillRows(float* pRows, size_t nRows, size_t* pnFilled)
{
    std::unique_lock<std::mutex> use(m_use);
    size_t& nFilled = *pnFilled = 0;
    if (!m_pSession)
        return Wait::End;
    const size_t nSamples = static_cast<size_t>(m_nBlockSamples);
    try {
        while (nFilled < nRows) {
            // The session counts rows in an int, hence the cap. Asked for 256 rows and given 100,
            // the loop breaks with nFilled at 100, and Ended then decides between End and Tick.
            const int nWanted = static_cast<int>(std::min<size_t>(nRows - nFilled, INT_MAX));
            const int nCame = m_pSession->NextRowsInto(pRows + nFilled * nSamples, nWanted, m_dwWait);
            nFilled += static_cast<size_t>(nCame);
            if (nCame < nWanted)
                break;
        }
    } catch (const CZOQSessionError& error) {
        // A failed read or card: the session stops and closes before Python hears of it.
        if (error.End().GetKind() != CZOQSessionEnd::Running) {
            // Close locks m_use again, and one thread must not lock a std::mutex twice.
            use.unlock();
            Close();
        }
        throw;
    }
    if (nFilled == nRows)
        return Wait::Block;
    // Some rows may be filled already, so the caller must advance by *pnFilled.
    if (!m_pSession->Ended())
        return Wait::Tick;
    use.unlock();
    Close();
    return Wait::End;
}

void CComponentStream::Write(const float* pValues, int nSamples)
{
    std::lock_guard<std::mutex> use(m_use);
    if (!m_pSession)
        throw CStreamError("zoqain: the stream is closed.");
    m_pSession->Write(pValues, nSamples);
}

void CComponentStream::Abandon()
{
    {
        std::lock_guard<std::mutex> use(m_use);
        if (m_pSession && GetCurrentThreadId() == m_dwThread)
            m_pSession->Abandon();
    }
    Close();
}

void CComponentStream::Close()
{
    // Declared outside the locked scope, so that the session is closed or destroyed with m_use
    // free; a repeated call moves out null and does nothing.
    std::unique_ptr<CZOQSession> pSession;
    {
        std::lock_guard<std::mutex> use(m_use);
        pSession = std::move(m_pSession);
    }
    // On another thread the session's destructor hands it over.
    if (pSession && GetCurrentThreadId() == m_dwThread)
        pSession->Close();
}
