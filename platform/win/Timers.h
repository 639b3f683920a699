// The timer service's part that the window and message services call. Not
// installed with the public headers.
#pragma once

#include "win/WindowSystem.h"

namespace zoq::win {

// TRUE when pfnProc is the procedure of that timer: dispatch calls no other.
bool IsTimerProc(HWND hWnd, UINT_PTR nId, TIMERPROC pfnProc);

// Ends every timer of a window being destroyed.
void KillWindowTimers(HWND hWnd);

// fork(): the timers' lock held across it; in the child, no timer of the
// parent's and no timer thread, which the child's first timer starts anew.
void LockTimersForFork();
void UnlockTimersForFork();
void StartTimersAfreshInChild();

}  // namespace zoq::win
