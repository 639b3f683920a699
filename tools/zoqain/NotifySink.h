// What the notification window hands on: the component's notices, the user's
// Ctrl-C, the program's own request to stop and its watch timer, each on the
// loop's thread.
#pragma once

#include "win/WinTypes.h"

class CNotifySink {
public:
    virtual ~CNotifySink() = default;
    virtual void OnComponentNotify(WPARAM wParam, LPARAM lParam) = 0;
    // dwCtrlType: CTRL_C_EVENT (SIGINT) or CTRL_BREAK_EVENT (SIGTERM).
    virtual void OnInterrupt(DWORD dwCtrlType) = 0;
    virtual void OnStopRequest() = 0;
    virtual void OnTick() = 0;
};
