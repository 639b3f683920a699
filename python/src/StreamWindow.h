// The package's hidden top-level window: the component is created as its
// child and reports to it, and a watch timer wakes the message loop so that
// a waiting stream can look at Ctrl-C and at the sound driver.
#pragma once

#include "afx/Wnd.h"

#define WM_PYZOQAIN_NOTIFY (WM_USER + 100)
#define PYZOQAIN_WATCH_TIMER 1

class CComponentStream;

class CStreamWindow : public CWnd {
public:
    explicit CStreamWindow(CComponentStream& stream);
    ~CStreamWindow() override;

    BOOL CreateHidden();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CComponentStream& m_stream;
};
