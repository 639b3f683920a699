/// \file
/// Windows as objects. A CWnd made with Create or CreateEx is attached to its
/// window: the window's messages reach the object's WindowProc, which routes
/// them through the message maps (chained to CWnd's) and otherwise to the
/// default procedure. The object is detached when its window is destroyed,
/// also when the window goes as the child of another. A CWnd belongs to the
/// thread that created its window; only PostMessage may come from any thread.
#pragma once

#include "afx/Object.h"
#include "afx/String.h"
#include "win/WindowSystem.h"

class CWnd;
struct CCreateContext;

/// A message handler of a message map: LRESULT OnSomething(WPARAM, LPARAM).
typedef LRESULT (CWnd::*AFX_PMSG)(WPARAM, LPARAM);

/// One row of a message map (ON_MESSAGE).
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  ///< the message it handles
    UINT nCode;  ///< 0: not used
    UINT nID;  ///< 0: not used
    UINT nLastID;  ///< 0: not used
    UINT_PTR nSig;  ///< the handler's signature: 1, LRESULT (WPARAM, LPARAM)
    AFX_PMSG pfn;  ///< the handler; nullptr ends the map
};

/// A class's message map and the way to its base class's.
struct AFX_MSGMAP {
    const AFX_MSGMAP*(PASCAL* pfnGetBaseMap)();  ///< the base class's map
    const AFX_MSGMAP_ENTRY* lpEntries;  ///< the rows, ended by END_MESSAGE_MAP
};

/// Declares a class's message map; BEGIN_MESSAGE_MAP ... END_MESSAGE_MAP defines it.
#define DECLARE_MESSAGE_MAP()                             \
private:                                                  \
    static const AFX_MSGMAP_ENTRY _messageEntries[];      \
                                                          \
protected:                                                \
    static const AFX_MSGMAP messageMap;                   \
    static const AFX_MSGMAP* PASCAL _GetBaseMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

/// Starts the message map of theClass, chained to baseClass's.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                              \
    const AFX_MSGMAP* PASCAL theClass::_GetBaseMessageMap()                                                 \
    {                                                                                                       \
        return &baseClass::messageMap;                                                                      \
    }                                                                                                       \
    const AFX_MSGMAP* theClass::GetMessageMap() const                                                       \
    {                                                                                                       \
        return &theClass::messageMap;                                                                       \
    }                                                                                                       \
    const AFX_MSGMAP theClass::messageMap = {&theClass::_GetBaseMessageMap, &theClass::_messageEntries[0]}; \
    const AFX_MSGMAP_ENTRY theClass::_messageEntries[] = {

/// Ends a message map.
#define END_MESSAGE_MAP()      \
    {                          \
        0, 0, 0, 0, 0, nullptr \
    }                          \
    }                          \
    ;

/// A handler LRESULT OnSomething(WPARAM, LPARAM); name it qualified:
/// ON_MESSAGE(WM_APP_DONE, &CMainWnd::OnDone).
#define ON_MESSAGE(message, memberFxn) {message, 0, 0, 0, 1, static_cast<AFX_PMSG>(memberFxn)},

/// A window as an object: derive from it, override WindowProc or add a message map.
class ZOQ_API CWnd : public CObject {
    DECLARE_DYNCREATE(CWnd)
public:
    /// An object with no window yet.
    CWnd();
    /// Destroys a window that still exists.
    ~CWnd() override;

    /// A child window; a NULL class name means the default class. FALSE without
    /// a parent window, when already attached, or when the window is not made.
    virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd, UINT nID, CCreateContext* pContext = NULL);
    /// Any window, a hidden top-level one included. FALSE when already attached
    /// or when CreateWindowExA gives NULL.
    BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                  int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = NULL);
    /// Destroys the window and its children, children first; FALSE with no window
    /// or from another thread than the window's.
    virtual BOOL DestroyWindow();
    /// Lets the window go without destroying it: it no longer names this
    /// object, and messages to it take the default course. The window that
    /// was attached, or NULL.
    HWND Detach();

    /// The window; NULL when there is none.
    HWND GetSafeHwnd() const { return m_hWnd; }
    /// The attached object of a window, or NULL. Any thread.
    static CWnd* PASCAL FromHandlePermanent(HWND hWnd);

    /// The parent window; NULL for none.
    HWND GetParentHwnd() const;
    /// The parent's attached object; NULL when there is no parent or it has no object.
    CWnd* GetParent() const;
    /// The child window's id; 0 for none.
    int GetDlgCtrlID() const;
    /// The window's WS_* style; 0 with no window.
    DWORD GetStyle() const;
    /// The window text; empty with no window.
    void GetWindowText(CString& rString) const;
    /// TRUE when the window and every parent carry WS_VISIBLE.
    BOOL IsWindowVisible() const;

    /// PostMessageA to the window; FALSE when it is gone or its queue is full. Any thread.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    /// SendMessageA to the window: its procedure's answer, 0 when it is gone.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    HWND m_hWnd;  ///< The attached window; NULL when there is none.

protected:
    /// Every message of the window: the message maps first, then DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    /// Finds a handler in the message maps; FALSE when there is none.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    /// The default procedure's answer (DefWindowProcA).
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    /// The default handling of the message being handled now.
    LRESULT Default();
    /// Called after the window is gone and the object detached.
    virtual void PostNcDestroy();

    static const AFX_MSGMAP messageMap;  ///< CWnd's message map: empty, the end of every chain.
    /// The map of the base class (CWnd's has none).
    static const AFX_MSGMAP* PASCAL _GetBaseMessageMap();
    /// The object's own message map; DECLARE_MESSAGE_MAP overrides it.
    virtual const AFX_MSGMAP* GetMessageMap() const;

private:
    static const AFX_MSGMAP_ENTRY _messageEntries[];
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
};

/// The procedure of the default window class: routes to the attached CWnd
/// (DefWindowProcA for a window without one).
ZOQ_API LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
