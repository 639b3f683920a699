// "zoqain listen": live input with a level meter.
#pragma once

#include "LiveCommand.h"

class CListenCommand : public CLiveCommand {
public:
    CListenCommand();
    int Run(const CArgParser& args) override;

protected:
    bool TakeBlock(CAudioSession& session, const CZOQSession::Block& block) override;
};
