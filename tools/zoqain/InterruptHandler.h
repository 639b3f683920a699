// Turns Ctrl-C, SIGTERM, SIGHUP and SIGQUIT into a stop of the session that
// runs, while the object lives. The console handler runs on a thread of its
// own: it only asks the session to stop.
#pragma once

#include <atomic>

#include "win/WindowSystem.h"

class CZOQSession;

class CInterruptHandler {
public:
    CInterruptHandler();
    ~CInterruptHandler();
    CInterruptHandler(const CInterruptHandler&) = delete;
    CInterruptHandler& operator=(const CInterruptHandler&) = delete;

    // The session that an event stops from now on (nullptr: none); one that
    // came before is passed on at once.
    void Watch(CZOQSession* pSession);
    // Also a signal that came before the call and is still on its way to
    // the console thread: a run that ends meanwhile is still told it.
    bool Interrupted() const;
    // CTRL_C_EVENT (SIGINT), CTRL_CLOSE_EVENT (SIGHUP) or CTRL_BREAK_EVENT (SIGTERM, SIGQUIT).
    DWORD CtrlType() const { return m_dwCtrlType; }

private:
    static BOOL WINAPI OnConsoleEvent(DWORD dwCtrlType);

    std::atomic<bool> m_bInterrupted{false};
    std::atomic<DWORD> m_dwCtrlType{CTRL_C_EVENT};
    CZOQSession* m_pSession = nullptr;
};
