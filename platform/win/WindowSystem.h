// Windows and per-thread message queues. Each thread that creates a window has
// one queue; PostMessageA is safe from any thread, SendMessageA to a window of
// the calling thread runs its procedure at once, nested. A posted message whose
// window is gone by dispatch is dropped. Handles are never reused.
#pragma once

#include "win/WinTypes.h"

typedef struct tagCREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTA, CREATESTRUCT, *LPCREATESTRUCTA, *LPCREATESTRUCT;

typedef struct tagWNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    void* hIcon;
    void* hCursor;
    void* hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA, WNDCLASS;

typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

// Window classes: a name and the procedure of every window of that class.
ZOQ_API WORD RegisterClassA(const WNDCLASSA* pClass);

// Creates a window of a registered class. Sends WM_NCCREATE then WM_CREATE with
// a CREATESTRUCTA whose lpCreateParams is lpParam; FALSE from WM_NCCREATE or -1
// from WM_CREATE destroys it again and gives NULL. A child's hMenu is its id.
// Fault point "CreateWindow".
ZOQ_API HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int x,
                             int y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                             LPVOID lpParam);

// Destroys the window's children first (deepest first), then the window:
// each gets WM_DESTROY then WM_NCDESTROY. Only the owning thread may do it.
ZOQ_API BOOL DestroyWindow(HWND hWnd);
ZOQ_API BOOL IsWindow(HWND hWnd);
ZOQ_API HWND GetParent(HWND hWnd);
ZOQ_API int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
ZOQ_API int GetWindowTextLengthA(HWND hWnd);
ZOQ_API BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString);
ZOQ_API int GetDlgCtrlID(HWND hWnd);
ZOQ_API LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex);
ZOQ_API LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
ZOQ_API BOOL EnableWindow(HWND hWnd, BOOL bEnable);
ZOQ_API BOOL IsWindowEnabled(HWND hWnd);
ZOQ_API DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
ZOQ_API DWORD GetCurrentThreadId();
ZOQ_API LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// Queues the message on the window's thread and returns; FALSE for a handle
// that is not a live window. Safe from any thread.
ZOQ_API BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
ZOQ_API BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
// Runs the window's procedure and returns its result; 0 for a dead handle or
// a window of another thread.
ZOQ_API LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Sleeps until a message for this thread arrives (no polling); FALSE for WM_QUIT.
ZOQ_API BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
ZOQ_API BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Calls the procedure of the message's window. A CException* that leaves it is
// reported on standard error and deleted, as the class library's dispatch did.
ZOQ_API LRESULT DispatchMessageA(const MSG* lpMsg);
ZOQ_API void PostQuitMessage(int nExitCode);

// Timers post WM_TIMER (wParam = the id) to the window's queue.
ZOQ_API UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
ZOQ_API BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

ZOQ_API DWORD GetTickCount();
ZOQ_API void Sleep(DWORD dwMilliseconds);

// Console: the handler runs on a thread of its own when the user presses
// Ctrl-C (CTRL_C_EVENT), the process is asked to terminate or quit
// (CTRL_BREAK_EVENT), or its terminal hangs up (CTRL_CLOSE_EVENT).
#define CTRL_C_EVENT 0
#define CTRL_BREAK_EVENT 1
#define CTRL_CLOSE_EVENT 2
typedef BOOL(WINAPI* PHANDLER_ROUTINE)(DWORD dwCtrlType);
ZOQ_API BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add);
// TRUE when standard error (2) or standard output (1) is a terminal.
ZOQ_API BOOL ZoqIsTerminal(int nStream);
