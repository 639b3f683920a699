// The two live input commands, "listen" and "record": the sound card's input
// at a chosen rate, block by block, for a given number of seconds of audio or
// until Ctrl-C, with a level meter on a terminal.
#pragma once

#include <string>
#include <vector>

#include "Command.h"
#include "SessionClient.h"

class CLiveCommand : public CCommand, public CSessionClient {
public:
    using CCommand::CCommand;
    void OnBlock(CAudioSession& session, const CZOQSession::Block& block) override;

protected:
    // Runs the cycle in nMode on strFile (the recording, or empty).
    int RunLive(const CArgParser& args, UINT nMode, const std::string& strFile);
    // What the command does with a block that counts; false when the block
    // could not be taken and the run ends cleanly before it (a recording at
    // its file's size limit).
    virtual bool TakeBlock(CAudioSession& session, const CZOQSession::Block& block) = 0;
    // The options both commands take.
    static std::vector<COptionSpec> LiveOptions();

private:
    void ShowLevel(const CZOQSession::Block& block);

    double m_dRate = 0;
    double m_dSeconds = 0;
    long long m_nBlocks = 0;
    long long m_nSamples = 0;
    bool m_bMeter = false;
    bool m_bDone = false;
};
