// The base of the class library's exceptions: created on the heap, thrown as
// pointers, caught as CException*, ended with Delete.
#pragma once

#include "afx/Object.h"

class ZOQ_API CException : public CObject {
    DECLARE_DYNAMIC(CException)
public:
    CException();
    explicit CException(BOOL bAutoDelete);
    ~CException() override;

    // Deletes the object when it was made with auto-delete on.
    void Delete();
    // Fills lpszError with a description; FALSE when there is none.
    virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL);

    BOOL m_bAutoDelete;
};
