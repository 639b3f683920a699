// "zoqain play": a WAVE or TIMIT file played through the sound card, each
// block handed over after it has played.
#pragma once

#include "Command.h"
#include "SessionClient.h"

class CProgressBar;

class CPlayCommand : public CCommand, public CSessionClient {
public:
    CPlayCommand();
    int Run(const CArgParser& args) override;

    void OnBlock(CAudioSession& session, const CZOQSession::Block& block) override;

private:
    CProgressBar* m_pProgress = nullptr;
    long long m_nBlocks = 0;
    long long m_nSamples = 0;
};
