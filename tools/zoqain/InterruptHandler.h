// Turns Ctrl-C into a message for a window while the object lives. The
// console handler runs on a thread of its own, so it only posts.
#pragma once

#include "win/WindowSystem.h"

class CInterruptHandler {
public:
    explicit CInterruptHandler(HWND hWnd);
    ~CInterruptHandler();
    CInterruptHandler(const CInterruptHandler&) = delete;
    CInterruptHandler& operator=(const CInterruptHandler&) = delete;

private:
    static BOOL WINAPI OnConsoleEvent(DWORD dwCtrlType);
};
