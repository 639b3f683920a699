// The class library's object of a window, kept in the window's own record so
// that the dispatch finds it without a look-up of its own. Inside the
// platform library only.
#pragma once

#include "win/WinTypes.h"

// Sets the object of a live window; does nothing for a handle that is not one.
void ZoqSetWindowObject(HWND hWnd, void* pObject);
// The object of a live window, or NULL. Safe from any thread.
void* ZoqGetWindowObject(HWND hWnd);
