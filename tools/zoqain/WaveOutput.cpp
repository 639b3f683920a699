#include "WaveOutput.h"

#include "AudioSession.h"
#include "CommandError.h"
#include "StandardOutput.h"

CWaveOutput::CWaveOutput(const std::string& strOperand, DWORD dwSampleRate, DWORD dwBufferTime, uint64_t nSamples)
    : m_strPath(CStandardOutput::PathFor(strOperand)),
      m_strName(strOperand == "-" ? "standard output" : strOperand),
      m_bStandardOutput(CStandardOutput::Names(strOperand))
{
    CZOQSession::Settings output;
    output.nMode = MODE_FILE_OUTPUT;
    output.strFile = m_strPath;
    output.dwSampleRate = dwSampleRate;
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
        throw CCommandError(CCommandError::ForFailedWrite(m_strPath, error.ComponentText()));
    }
}
