/// \file
/// Windows and per-thread message queues. Each thread that creates a window has
/// one queue; PostMessageA is safe from any thread, SendMessageA to a window of
/// the calling thread runs its procedure at once, nested. A posted message whose
/// window is gone by dispatch is dropped. Handles are never reused.
#pragma once

#include "win/WinTypes.h"

/// What WM_NCCREATE and WM_CREATE carry in lParam: CreateWindowExA's arguments.
typedef struct tagCREATESTRUCTA {
    LPVOID lpCreateParams;  ///< CreateWindowExA's lpParam.
    HINSTANCE hInstance;  ///< The instance given (kept, not used).
    HMENU hMenu;  ///< A child's id.
    HWND hwndParent;  ///< The parent; NULL for a top-level window.
    int cy;  ///< Height.
    int cx;  ///< Width.
    int y;  ///< Top.
    int x;  ///< Left.
    LONG style;  ///< WS_* style.
    LPCSTR lpszName;  ///< The window text.
    LPCSTR lpszClass;  ///< The class name (or number).
    DWORD dwExStyle;  ///< Extended style.
} CREATESTRUCTA, CREATESTRUCT, *LPCREATESTRUCTA, *LPCREATESTRUCT;
/// \typedef CREATESTRUCT
/// The same as CREATESTRUCTA.
/// \typedef LPCREATESTRUCTA
/// Pointer to a CREATESTRUCTA.
/// \typedef LPCREATESTRUCT
/// Pointer to a CREATESTRUCTA.

/// A window class for RegisterClassA; only the procedure and the name are used.
typedef struct tagWNDCLASSA {
    UINT style;  ///< Class style (kept, not used).
    WNDPROC lpfnWndProc;  ///< The procedure of every window of the class.
    int cbClsExtra;  ///< Not used.
    int cbWndExtra;  ///< Not used.
    HINSTANCE hInstance;  ///< Not used.
    void* hIcon;  ///< Not used.
    void* hCursor;  ///< Not used.
    void* hbrBackground;  ///< Not used.
    LPCSTR lpszMenuName;  ///< Not used.
    LPCSTR lpszClassName;  ///< The class name; compared without regard to case.
} WNDCLASSA, WNDCLASS;
/// \typedef WNDCLASS
/// The same as WNDCLASSA.

/// A timer's function, called by DispatchMessageA on the timer's thread with
/// the window, WM_TIMER, the timer's id and GetTickCount.
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

/// Window classes: a name and the procedure of every window of that class. The
/// class's number, or 0 for a missing procedure or name or a name already taken.
ZOQ_API WORD RegisterClassA(const WNDCLASSA* pClass);

/// Creates a window of a registered class. Sends WM_NCCREATE then WM_CREATE with
/// a CREATESTRUCTA whose lpCreateParams is lpParam; FALSE from WM_NCCREATE or -1
/// from WM_CREATE destroys it again and gives NULL. A child's hMenu is its id.
/// The window belongs to the calling thread. Fault point "CreateWindow".
ZOQ_API HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int x, int y,
                             int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                             LPVOID lpParam);

/// Destroys the window's children first (deepest first), then the window:
/// each gets WM_DESTROY then WM_NCDESTROY. Only the owning thread may do it;
/// FALSE for another thread, a dead handle, or a window already being destroyed.
ZOQ_API BOOL DestroyWindow(HWND hWnd);
/// TRUE while hWnd names a live window. Any thread.
ZOQ_API BOOL IsWindow(HWND hWnd);
/// The parent window; NULL for a top-level window or a dead handle. Any thread.
ZOQ_API HWND GetParent(HWND hWnd);
/// Copies at most nMaxCount - 1 characters of the window text and a NUL; the
/// characters copied, 0 for a dead handle or no room. Any thread.
ZOQ_API int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
/// The window text's length; 0 for a dead handle. Any thread.
ZOQ_API int GetWindowTextLengthA(HWND hWnd);
/// Sets the window text (through WM_SETTEXT on the owning thread, directly from
/// another); FALSE for a dead handle or when the window refuses it.
ZOQ_API BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString);
/// A child window's id (its hMenu at creation); 0 for a dead handle. Any thread.
ZOQ_API int GetDlgCtrlID(HWND hWnd);
/// The window value at nIndex (GWL_*, GWLP_*); 0 for a dead handle or another index. Any thread.
ZOQ_API LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex);
/// Sets the window value at nIndex and gives the one before; 0 for a dead
/// handle or another index. Any thread.
ZOQ_API LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
/// Clears or sets WS_DISABLED; TRUE when the window was disabled before, FALSE
/// also for a dead handle. Any thread.
ZOQ_API BOOL EnableWindow(HWND hWnd, BOOL bEnable);
/// TRUE for a live window without WS_DISABLED. Any thread.
ZOQ_API BOOL IsWindowEnabled(HWND hWnd);
/// The id of the thread that owns the window (and the process id in
/// *lpdwProcessId when not NULL); 0 for a dead handle. Any thread.
ZOQ_API DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
/// The calling thread's id: counted from 1 and never reused. In a child of
/// fork() the thread that forked has a new one.
ZOQ_API DWORD GetCurrentThreadId();
/// The calling process's id, which a child of fork() does not share. Any thread.
ZOQ_API DWORD GetCurrentProcessId();
/// The default answers: TRUE to WM_NCCREATE, the text messages kept, WM_CLOSE
/// destroys the window, 0 to anything else. Called from the window's procedure.
ZOQ_API LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

/// Queues the message on the window's thread and returns; FALSE for a handle
/// that is not a live window or a queue that is full. Safe from any thread.
/// A NULL hWnd posts to the calling thread's queue.
ZOQ_API BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
/// Queues a message with no window on the queue of thread idThread; FALSE when
/// that thread has no queue or it is full. Safe from any thread.
ZOQ_API BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
/// Runs the window's procedure and returns its result; 0 for a dead handle or
/// a window of another thread.
ZOQ_API LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
/// Sleeps until a message for this thread arrives (no polling); FALSE for
/// WM_QUIT, -1 for a NULL lpMsg or a filter window not live on this thread.
ZOQ_API BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
/// Takes (PM_REMOVE) or looks at the calling thread's first matching message
/// without waiting; FALSE when there is none or for a bad filter.
ZOQ_API BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
/// Calls the procedure of the message's window. A CException* that leaves it is
/// reported on standard error and deleted, as the class library's dispatch did.
/// 0 for a window gone or of another thread.
ZOQ_API LRESULT DispatchMessageA(const MSG* lpMsg);
/// TRUE when nothing posted waits in the calling thread's queue, from it or
/// from another thread (a pending quit comes after every post and is not
/// counted): a message the thread posted to itself now would be the next one
/// its GetMessageA gives. FALSE for a thread whose queue has ended.
ZOQ_API BOOL ZoqOwnQueueEmpty();
/// Makes the calling thread's GetMessageA give WM_QUIT (wParam nExitCode) once
/// its other messages are taken.
ZOQ_API void PostQuitMessage(int nExitCode);

/// Timers post WM_TIMER (wParam = the id) to the window's queue every uElapse
/// ms, from the timer thread. The window must be the calling thread's (0
/// otherwise); with a NULL window the timer is the thread's and the new id is given.
ZOQ_API UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
/// Ends the timer and drops its queued WM_TIMER messages; FALSE for no such timer.
ZOQ_API BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

/// Milliseconds of the monotonic clock, a few milliseconds fine, wrapping at 2^32. Any thread.
ZOQ_API DWORD GetTickCount();
/// Suspends the calling thread for dwMilliseconds.
ZOQ_API void Sleep(DWORD dwMilliseconds);

// Console: the handler runs on a thread of its own when the user presses
// Ctrl-C (CTRL_C_EVENT), the process is asked to terminate or quit
// (CTRL_BREAK_EVENT), or its terminal hangs up (CTRL_CLOSE_EVENT).
#define CTRL_C_EVENT 0  ///< The user pressed Ctrl-C (SIGINT).
#define CTRL_BREAK_EVENT 1  ///< The process is asked to terminate (SIGTERM) or to quit (SIGQUIT).
#define CTRL_CLOSE_EVENT 2  ///< The terminal hung up (SIGHUP).
/// A console handler: TRUE when it handled the event, FALSE to pass it to the next.
typedef BOOL(WINAPI* PHANDLER_ROUTINE)(DWORD dwCtrlType);
/// Adds (Add) or removes a handler, newest called first; a NULL handler makes
/// Ctrl-C ignored or heard again. FALSE when a removed handler was not there
/// or the signals cannot be caught. Any thread.
ZOQ_API BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add);
/// Returns once every console event that reached the process before the call
/// has been handed to the handlers: a program that finishes its work while an
/// event is still on its way asks this before it tells how the work ended.
/// At once when no event is on its way. Any thread but a handler's.
ZOQ_API void ZoqWaitForConsoleEvents();
/// TRUE when standard error (2) or standard output (1) is a terminal.
ZOQ_API BOOL ZoqIsTerminal(int nStream);
