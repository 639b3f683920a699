// The 16-bit mono WAVE file a command writes (convert, decode): a path, or
// "-" for standard output, through a file output session of the library,
// which holds the rules of where and when the file takes its place. Where
// it cannot be positioned (a pipe), its header states the samples it is
// to hold. Every failure is a CCommandError naming the file and the cause.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "component/ZOQSession.h"

class CWaveOutput {
public:
    // Opens OUT for nSamples samples at dwSampleRate, written at most one
    // block of dwBufferTime ms at a time.
    CWaveOutput(const std::string& strOperand, DWORD dwSampleRate, DWORD dwBufferTime, uint64_t nSamples);
    CWaveOutput(const CWaveOutput&) = delete;
    CWaveOutput& operator=(const CWaveOutput&) = delete;

    // What messages call it: the path, or "standard output".
    const std::string& Name() const { return m_strName; }
    bool ToStandardOutput() const { return m_bStandardOutput; }
    // The most samples one Write takes.
    int BlockSamples() const { return m_pWriter->BlockSamples(); }

    // The block's values truncated toward zero and clipped, as the component writes them.
    void Write(const float* pValues, int nSamples);
    // 16-bit samples as they are.
    void Write(const short* pSamples, int nSamples);
    // The last bytes and the sizes; throws when any did not get there.
    void Close();
    // Ends a run that failed: a file stays as it was (the new one goes),
    // standard output keeps what it got.
    void Abandon();
    // Ends a run stopped by a signal after nWritten of the nTotal samples of
    // strIn and says so on standard error: a file stays as it was (the new
    // one goes), standard output keeps what it got.
    void CloseInterrupted(long long nWritten, long long nTotal, DWORD dwSampleRate, const std::string& strIn);

private:
    std::string m_strPath;
    std::string m_strName;
    bool m_bStandardOutput;
    std::unique_ptr<CZOQSession> m_pWriter;
};
