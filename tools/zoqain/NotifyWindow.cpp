/*
 * Translates the program's three private messages and its watch timer into calls on the sink,
 * which is held by reference and so must outlive the window.
 */
#include "NotifyWindow.h"

#include "NotifySink.h"

CNotifyWindow::CNotifyWindow(CNotifySink& sink) : m_sink(sink) {}

CNotifyWindow::~CNotifyWindow()
{
    // Destroyed here, while WindowProc and m_sink still exist for messages sent during the
    // destruction.
    if (GetSafeHwnd() != NULL)
        DestroyWindow();
}

BOOL CNotifyWindow::CreateHidden()
{
    return CreateEx(0, NULL, "zoqain", WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL);
}

LRESULT CNotifyWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ZOQAIN_NOTIFY:
        m_sink.OnComponentNotify(wParam, lParam);
        return 0;
    case WM_ZOQAIN_INTERRUPT:
        m_sink.OnInterrupt(static_cast<DWORD>(wParam));
        return 0;
    case WM_ZOQAIN_STOP:
        m_sink.OnStopRequest();
        return 0;
    case WM_TIMER:
        // Other timers fall through to the base class.
        if (wParam != ZOQAIN_WATCH_TIMER)
            break;
        m_sink.OnTick();
        return 0;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
