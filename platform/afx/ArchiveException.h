// A failed archive operation, with the class library's cause codes.
#pragma once

#include "afx/Exception.h"
#include "afx/String.h"

class ZOQ_API CArchiveException : public CException {
    DECLARE_DYNAMIC(CArchiveException)
public:
    enum { none, generic, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };

    explicit CArchiveException(int cause = none, LPCTSTR lpszArchiveName = NULL);
    ~CArchiveException() override;
    BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) override;

    int m_cause;
    CString m_strFileName;
};

[[noreturn]] ZOQ_API void AfxThrowArchiveException(int cause, LPCTSTR lpszArchiveName = NULL);
