// "zoqain record": live input with recording; every delivered block is
// written back into the new WAVE file.
#pragma once

#include <string>

#include "LiveCommand.h"

class CRecordCommand : public CLiveCommand {
public:
    CRecordCommand();
    int Run(const CArgParser& args) override;

protected:
    bool TakeBlock(CAudioSession& session, const CZOQSession::Block& block) override;

private:
    std::string m_strFile;
    std::string m_strLimit;  // why the recording ended before it was asked to
};
