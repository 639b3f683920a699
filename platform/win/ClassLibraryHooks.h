// What the OS layer keeps and calls for the class library without knowing
// it: the object attached to each window, and the guard that the class
// library puts around each dispatched message. Inside the platform library
// only.
#pragma once

#include "win/WindowSystem.h"

// Sets the object of a live window; does nothing for a handle that is not one.
void ZoqSetWindowObject(HWND hWnd, void* pObject);
// The object of a live window, or NULL. Safe from any thread.
void* ZoqGetWindowObject(HWND hWnd);

// DispatchMessageA calls pfnDispatch(lpMsg), which runs the message's window
// or timer procedure, through the guard when one is set.
typedef LRESULT (*ZOQ_DISPATCH)(const MSG* lpMsg);
typedef LRESULT (*ZOQ_DISPATCHGUARD)(ZOQ_DISPATCH pfnDispatch, const MSG* lpMsg);
// Sets the guard; the class library sets its own as the library loads.
void ZoqSetDispatchGuard(ZOQ_DISPATCHGUARD pfnGuard);
