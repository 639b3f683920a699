// Windows as objects. A CWnd made with Create or CreateEx is attached to its
// window: the window's messages reach the object's WindowProc, which routes
// them through the message maps (chained to CWnd's) and otherwise to the
// default procedure. The object is detached when its window is destroyed,
// also when the window goes as the child of another.
#pragma once

#include "afx/Object.h"
#include "afx/String.h"
#include "win/WindowSystem.h"

class CWnd;
struct CCreateContext;

typedef LRESULT (CWnd::*AFX_PMSG)(WPARAM, LPARAM);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID;
    UINT_PTR nSig;
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP*(PASCAL* pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                                 \
private:                                                      \
    static const AFX_MSGMAP_ENTRY _messageEntries[];          \
                                                              \
protected:                                                    \
    static const AFX_MSGMAP messageMap;                       \
    static const AFX_MSGMAP* PASCAL _GetBaseMessageMap();     \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                            \
    const AFX_MSGMAP* PASCAL theClass::_GetBaseMessageMap() { return &baseClass::messageMap; }            \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return &theClass::messageMap; }                   \
    const AFX_MSGMAP theClass::messageMap = {&theClass::_GetBaseMessageMap, &theClass::_messageEntries[0]}; \
    const AFX_MSGMAP_ENTRY theClass::_messageEntries[] = {

#define END_MESSAGE_MAP()      \
    {0, 0, 0, 0, 0, nullptr} \
    }                          \
    ;

// A handler LRESULT OnSomething(WPARAM, LPARAM); name it qualified:
// ON_MESSAGE(WM_APP_DONE, &CMainWnd::OnDone).
#define ON_MESSAGE(message, memberFxn) {message, 0, 0, 0, 1, static_cast<AFX_PMSG>(memberFxn)},

class ZOQ_API CWnd : public CObject {
    DECLARE_DYNCREATE(CWnd)
public:
    CWnd();
    // Destroys a window that still exists.
    ~CWnd() override;

    // A child window; a NULL class name means the default class.
    virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd, UINT nID, CCreateContext* pContext = NULL);
    // Any window, a hidden top-level one included.
    BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                  int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = NULL);
    // Destroys the window and its children, children first.
    virtual BOOL DestroyWindow();

    HWND GetSafeHwnd() const { return m_hWnd; }
    // The attached object of a window, or NULL.
    static CWnd* PASCAL FromHandlePermanent(HWND hWnd);

    HWND GetParentHwnd() const;
    CWnd* GetParent() const;
    int GetDlgCtrlID() const;
    DWORD GetStyle() const;
    void GetWindowText(CString& rString) const;
    BOOL IsWindowVisible() const;

    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    HWND m_hWnd;

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Finds a handler in the message maps; FALSE when there is none.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default handling of the message being handled now.
    LRESULT Default();
    // Called after the window is gone and the object detached.
    virtual void PostNcDestroy();

    static const AFX_MSGMAP messageMap;
    static const AFX_MSGMAP* PASCAL _GetBaseMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

private:
    static const AFX_MSGMAP_ENTRY _messageEntries[];
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
};

// The procedure of the default window class: routes to the attached CWnd.
ZOQ_API LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
