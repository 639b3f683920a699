/// \file
/// The base of the class library's exceptions: created on the heap, thrown as
/// pointers, caught as CException*, ended with Delete.
#pragma once

#include "afx/Object.h"

/// The base exception: no description of its own.
class ZOQ_API CException : public CObject {
    DECLARE_DYNAMIC(CException)
public:
    /// An exception that Delete deletes.
    CException();
    /// An exception that Delete deletes only when bAutoDelete is TRUE.
    explicit CException(BOOL bAutoDelete);
    /// Frees the exception.
    ~CException() override;

    /// Deletes the object when it was made with auto-delete on.
    void Delete();
    /// Fills lpszError with a description; FALSE when there is none (the base's
    /// never has one, and leaves lpszError empty).
    virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL);

    BOOL m_bAutoDelete;  ///< TRUE when Delete deletes the object.
};
