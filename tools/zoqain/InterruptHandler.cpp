#include "InterruptHandler.h"

#include <atomic>

#include "NotifyWindow.h"

namespace {
std::atomic<HWND> g_hTarget{NULL};
}

CInterruptHandler::CInterruptHandler(HWND hWnd)
{
    g_hTarget.store(hWnd);
    SetConsoleCtrlHandler(&CInterruptHandler::OnConsoleEvent, TRUE);
}

CInterruptHandler::~CInterruptHandler()
{
    SetConsoleCtrlHandler(&CInterruptHandler::OnConsoleEvent, FALSE);
    g_hTarget.store(NULL);
}

BOOL WINAPI CInterruptHandler::OnConsoleEvent(DWORD dwCtrlType)
{
    if (dwCtrlType != CTRL_C_EVENT && dwCtrlType != CTRL_BREAK_EVENT && dwCtrlType != CTRL_CLOSE_EVENT)
        return FALSE;
    const HWND hWnd = g_hTarget.load();
    return hWnd != NULL && PostMessageA(hWnd, WM_ZOQAIN_INTERRUPT, dwCtrlType, 0);
}
