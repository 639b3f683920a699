// What a command does with a running component: it sees each block while
// the notice is handled and may write it back or ask the session to stop.
#pragma once

#include "win/WinTypes.h"

class CAudioSession;
class CFloatVector;

class CSessionClient {
public:
    virtual ~CSessionClient() = default;
    virtual void OnStarted(CAudioSession& /*session*/) {}
    virtual void OnBlock(CAudioSession& session, CFloatVector& block) = 0;
    virtual void OnStopped(CAudioSession& /*session*/, LONG /*lReason*/) {}
};
