// "zoqain record": live input with recording; every delivered block is
// written back into the new WAVE file.
#pragma once

#include "LiveCommand.h"

class CRecordCommand : public CLiveCommand {
public:
    CRecordCommand();
    int Run(const CArgParser& args) override;

protected:
    void TakeBlock(CAudioSession& session, const CZOQSession::Block& block) override;
};
