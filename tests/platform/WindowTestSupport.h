// A window class for the window-system tests whose procedure is a closure
// given at creation (lpCreateParams), so each test writes its handlers inline.
#pragma once

#include <functional>

#include "win/WindowSystem.h"

namespace ostest {

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// A window of the test class; handler may be null (default procedure only).
HWND MakeWindow(Handler* pHandler, HWND hParent = NULL, int nId = 0, DWORD dwStyle = 0, LPCSTR lpszName = "");

}  // namespace ostest
