// What a command does with a running session: it sees each block, valid
// until the next, and may write it back or ask the session to stop.
#pragma once

#include "component/ZOQSession.h"

class CAudioSession;

class CSessionClient {
public:
    virtual ~CSessionClient() = default;
    virtual void OnBlock(CAudioSession& session, const CZOQSession::Block& block) = 0;
};
