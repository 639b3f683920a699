// "zoqain convert": a WAVE or TIMIT file read in file input mode and every
// block written into a new WAVE file in file output mode, at the same rate.
// The component has one WAVE file object, which holds one file at a time, so
// the blocks are read first and written in a second cycle.
#pragma once

#include <vector>

#include "Command.h"
#include "SessionClient.h"

class CProgressBar;

class CConvertCommand : public CCommand, public CSessionClient {
public:
    CConvertCommand();
    const char* Help() const override;
    void Declare(CArgParser& args) const override;
    int Run(const CArgParser& args) override;

    void OnStarted(CAudioSession& session) override;
    void OnBlock(CAudioSession& session, CFloatVector& block) override;

private:
    void WriteBlocks(CAudioSession& session);

    std::vector<float> m_samples;
    int m_nBlockSamples = 0;
    long long m_nBlocks = 0;
    long long m_nTotalBlocks = 0;
    bool m_bWriting = false;
    CProgressBar* m_pProgress = nullptr;
};
