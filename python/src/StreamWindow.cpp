/*
 * Hands the component's notifications and the watch timer's ticks to the stream, and leaves other
 * messages to the base class.
 */
#include "StreamWindow.h"

#include "ComponentStream.h"

CStreamWindow::CStreamWindow(CComponentStream& stream) : m_stream(stream) {}

CStreamWindow::~CStreamWindow()
{
    // Destroyed here because during the base destructor messages would no longer reach this
    // WindowProc.
    if (GetSafeHwnd() != NULL)
        DestroyWindow();
}

BOOL CStreamWindow::CreateHidden() { return CreateEx(0, NULL, "zoqain python", WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL); }

LRESULT CStreamWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PYZOQAIN_NOTIFY) {
        m_stream.OnComponentNotify(wParam, lParam);
        return 0;
    }
    if (message == WM_TIMER && wParam == PYZOQAIN_WATCH_TIMER) {
        m_stream.OnTick();
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
