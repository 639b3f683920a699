// The program's own hidden top-level window: the component is created as its
// child and reports to it, and the Ctrl-C handler posts to it, so that every
// event reaches the program through the one message loop.
#pragma once

#include "afx/Wnd.h"

#define WM_ZOQAIN_NOTIFY (WM_USER + 100)
#define WM_ZOQAIN_INTERRUPT (WM_USER + 101)
#define WM_ZOQAIN_STOP (WM_USER + 102)
#define ZOQAIN_WATCH_TIMER 1

class CNotifySink;

class CNotifyWindow : public CWnd {
public:
    explicit CNotifyWindow(CNotifySink& sink);
    ~CNotifyWindow() override;

    BOOL CreateHidden();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CNotifySink& m_sink;
};
