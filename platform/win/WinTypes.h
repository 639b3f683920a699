/// \file
/// The operating-system type model of the platform: the 32-bit integer types of
/// the original system, pointer-sized message parameters and handles, and the
/// window-message constants that the component and its callers use.
#pragma once

#include <cstddef>
#include <cstdint>

#define ZOQ_API __attribute__((visibility("default")))  ///< Marks what a library exports; everything else stays hidden.

#ifndef CALLBACK
#define CALLBACK  ///< Calling-convention marker of the original system; empty here.
#endif
#ifndef PASCAL
#define PASCAL  ///< Calling-convention marker of the original system; empty here.
#endif
#ifndef WINAPI
#define WINAPI  ///< Calling-convention marker of the original system; empty here.
#endif

typedef int32_t BOOL;  ///< TRUE or FALSE, 32 bits.
typedef uint8_t BYTE;  ///< 8-bit unsigned.
typedef uint16_t WORD;  ///< 16-bit unsigned.
typedef uint32_t DWORD;  ///< 32-bit unsigned.
typedef uint32_t UINT;  ///< 32-bit unsigned.
typedef int32_t LONG;  ///< 32-bit signed, as on the original system.
typedef uint32_t ULONG;  ///< 32-bit unsigned.
typedef int32_t INT;  ///< 32-bit signed.
typedef char CHAR;  ///< A character of a narrow string.
typedef char TCHAR;  ///< A text character: narrow on this platform.
typedef int16_t SHORT;  ///< 16-bit signed.
typedef uintptr_t UINT_PTR;  ///< Unsigned, pointer-sized.
typedef intptr_t INT_PTR;  ///< Signed, pointer-sized.
typedef intptr_t LONG_PTR;  ///< Signed, pointer-sized.
typedef uintptr_t ULONG_PTR;  ///< Unsigned, pointer-sized.
typedef uintptr_t DWORD_PTR;  ///< Unsigned, pointer-sized.
typedef UINT_PTR WPARAM;  ///< A message's first parameter; holds a pointer.
typedef LONG_PTR LPARAM;  ///< A message's second parameter; holds a pointer.
typedef LONG_PTR LRESULT;  ///< What a window procedure answers; holds a pointer.
typedef void* LPVOID;  ///< Pointer to anything.
typedef const void* LPCVOID;  ///< Pointer to anything constant.
typedef char* LPSTR;  ///< A narrow string.
typedef const char* LPCSTR;  ///< A constant narrow string.
typedef char* LPTSTR;  ///< A text string (narrow).
typedef const char* LPCTSTR;  ///< A constant text string (narrow).
typedef BYTE* LPBYTE;  ///< Pointer to bytes.
typedef DWORD* LPDWORD;  ///< Pointer to a DWORD.
typedef LONG* LPLONG;  ///< Pointer to a LONG.

#ifndef TRUE
#define TRUE 1  ///< BOOL true.
#endif
#ifndef FALSE
#define FALSE 0  ///< BOOL false.
#endif
#ifndef NULL
#define NULL nullptr  ///< The null pointer and handle.
#endif

/// Declares a handle type of its own, so that handles of different kinds do not mix.
#define ZOQ_DECLARE_HANDLE(name) \
    struct name##__ {            \
        int unused;              \
    };                           \
    typedef struct name##__* name

ZOQ_DECLARE_HANDLE(HWND);  ///< A window.
ZOQ_DECLARE_HANDLE(HINSTANCE);  ///< A loaded library (or the program).
ZOQ_DECLARE_HANDLE(HMENU);  ///< A menu, or a child window's id passed in its place.
typedef HINSTANCE HMODULE;  ///< A loaded library.
typedef void* HANDLE;  ///< Any handle.
typedef void* HGLOBAL;  ///< A block of the global heap (win/GlobalMemory.h).

/// A rectangle in window coordinates.
typedef struct tagRECT {
    LONG left;  ///< Left edge.
    LONG top;  ///< Top edge.
    LONG right;  ///< Right edge.
    LONG bottom;  ///< Bottom edge.
} RECT, *LPRECT;
/// \typedef LPRECT
/// Pointer to a RECT.
typedef const RECT* LPCRECT;  ///< A constant rectangle.

/// A point in window coordinates.
typedef struct tagPOINT {
    LONG x;  ///< Horizontal.
    LONG y;  ///< Vertical.
} POINT;

/// A queued message, as GetMessageA and PeekMessageA give it.
typedef struct tagMSG {
    HWND hwnd;  ///< The window it is for; NULL for a thread message.
    UINT message;  ///< The message number (WM_*).
    WPARAM wParam;  ///< Its first parameter.
    LPARAM lParam;  ///< Its second parameter.
    DWORD time;  ///< When it was queued (GetTickCount).
    POINT pt;  ///< Where the pointer was (always 0, 0 here).
} MSG, *LPMSG;
/// \typedef LPMSG
/// Pointer to a MSG.

/// A window procedure: handles one message for a window, on the window's thread.
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

// Window messages.
#define WM_NULL 0x0000  ///< No message.
#define WM_CREATE 0x0001  ///< Sent while a window is created.
#define WM_DESTROY 0x0002  ///< Sent while a window is destroyed, after its children.
#define WM_SETTEXT 0x000C  ///< Sets the window text (lParam: LPCSTR).
#define WM_GETTEXT 0x000D  ///< Copies the window text (wParam: room, lParam: buffer).
#define WM_GETTEXTLENGTH 0x000E  ///< The window text's length.
#define WM_CLOSE 0x0010  ///< Asks a window to close.
#define WM_QUIT 0x0012  ///< Ends a GetMessageA loop (wParam: exit code).
#define WM_NCCREATE 0x0081  ///< Sent first while a window is created.
#define WM_NCDESTROY 0x0082  ///< Sent last while a window is destroyed.
#define WM_TIMER 0x0113  ///< A timer ran out (wParam: its id).
#define WM_USER 0x0400  ///< The first message number free for a program's own use.

// Window styles.
#define WS_OVERLAPPED 0x00000000L  ///< Style: a top-level window.
#define WS_POPUP 0x80000000L  ///< Style: a pop-up window.
#define WS_CHILD 0x40000000L  ///< Style: a child of its parent window.
#define WS_VISIBLE 0x10000000L  ///< Style: shown (kept, nothing is drawn).
#define WS_DISABLED 0x08000000L  ///< Style: disabled (kept, no input exists).

// PeekMessageA options.
#define PM_NOREMOVE 0x0000  ///< PeekMessageA leaves the message queued.
#define PM_REMOVE 0x0001  ///< PeekMessageA takes the message.

// GetWindowLongPtrA indexes.
#define GWL_STYLE (-16)  ///< The window's style.
#define GWL_EXSTYLE (-20)  ///< The window's extended style.
#define GWLP_ID (-12)  ///< A child window's id.
#define GWLP_USERDATA (-21)  ///< The value a program keeps with the window.

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))  ///< The low 16 bits.
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))  ///< Bits 16 to 31.
/// A four-character code of RIFF, first character in the low byte.
#define MAKEFOURCC(a, b, c, d) \
    ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))
