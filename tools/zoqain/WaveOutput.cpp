/*
 * Writes a WAVE file through a library session in file output mode and turns the session's errors
 * into CCommandError. The constructor opens the session, the Write calls feed it, and the run ends
 * with Close on success, Abandon on failure or CloseInterrupted after a signal.
 */
#include "WaveOutput.h"

#include <cstdio>

#include "AudioSession.h"
#include "CommandError.h"
#include "StandardOutput.h"

// Only "-" is renamed for messages; "/dev/stdout" keeps its own name but still counts as standard
// output.
CWaveOutput::CWaveOutput(const std::string& strOperand, DWORD dwSampleRate, DWORD dwBufferTime, uint64_t nSamples)
    : m_strPath(CStandardOutput::PathFor(strOperand)),
      m_strName(strOperand == "-" ? "standard output" : strOperand),
      m_bStandardOutput(CStandardOutput::Names(strOperand))
{
    CZOQSession::Settings output;
    output.nMode = MODE_FILE_OUTPUT;
    output.strFile = m_strPath;
    output.dwSampleRate = dwSampleRate;
    // Two bytes a sample: 0x7FFFFFFF samples give 0xFFFFFFFE, which still fits. One more would
    // wrap around, so larger counts pass 0.
    output.dwBufferTime = dwBufferTime;
    // A header that must state its sizes before the samples can state only what a DWORD counts.
    output.dwByteCount = nSamples <= 0x7FFFFFFFu ? static_cast<DWORD>(2 * nSamples) : 0;
    try {
        m_pWriter = std::make_unique<CZOQSession>(output);
    } catch (const CZOQSessionError& error) {
        throw CCommandError(CAudioSession::Message(error));
    }
}

void CWaveOutput::Write(const float* pValues, int nSamples)
{
    try {
        m_pWriter->Write(pValues, nSamples);
    } catch (const CZOQSessionError& error) {
        throw CCommandError(CAudioSession::Message(error));
    }
}

void CWaveOutput::Write(const short* pSamples, int nSamples)
{
    try {
        m_pWriter->Write(pSamples, nSamples);
    } catch (const CZOQSessionError& error) {
        throw CCommandError(CAudioSession::Message(error));
    }
}

void CWaveOutput::Close()
{
    try {
        m_pWriter->Close();
    } catch (const CZOQSessionError& error) {
        // Built from m_strName, so that "-" is reported as "standard output" and not by its device
        // path.
        throw CCommandError(CCommandError::ForFile(m_strName, error.Cause(), error.ComponentText()));
    }
}

void CWaveOutput::Abandon()
{
    m_pWriter->Abandon();
}

// Standard output as a pipe had its header written with every sample's
// size, which it cannot take back: what it got is only the first part.
void CWaveOutput::CloseInterrupted(long long nWritten, long long nTotal, DWORD dwSampleRate, const std::string& strIn)
{
    Abandon();
    std::fflush(stdout);
    const std::string strLeft = m_bStandardOutput ? "it holds only the first" : "it is left as it was, after the first";
    // Sample counts become seconds, so dwSampleRate must not be 0: 24000 of 80000 samples at 16000
    // Hz read as 1.500 s of the 5.000 s.
    std::fprintf(stderr, "zoqain: %s: interrupted; %s %.3f s of the %.3f s of %s%s\n", m_strName.c_str(),
                 strLeft.c_str(), static_cast<double>(nWritten) / dwSampleRate,
                 static_cast<double>(nTotal) / dwSampleRate, strIn.c_str(),
                 m_bStandardOutput ? " (its header states them all)" : "");
}
