// "zoqain convert": a WAVE or TIMIT file read block by block in file input
// mode, each block written as it arrives into a new WAVE file at the same
// rate. The input session's reader holds the input; the output is
// a file output session, whose WAVE writer is its own, and memory stays one
// block whatever the file's length.
#pragma once

#include <memory>
#include <string>

#include "Command.h"
#include "SessionClient.h"

class CProgressBar;
class CWaveOutput;

class CConvertCommand : public CCommand, public CSessionClient {
public:
    CConvertCommand();
    ~CConvertCommand() override;
    int Run(const CArgParser& args) override;

    void OnBlock(CAudioSession& session, const CZOQSession::Block& block) override;

private:
    int ReportInterrupted(const CAudioSession& session, const std::string& strIn, DWORD dwSampleRate) const;

    std::unique_ptr<CWaveOutput> m_pWriter;
    long long m_nToWrite = 0;
    long long m_nWritten = 0;
    long long m_nBlocks = 0;
    CProgressBar* m_pProgress = nullptr;
};
