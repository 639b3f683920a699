// Out of memory. AfxThrowMemoryException throws one preallocated object that
// is never deleted, so that the report itself needs no memory.
#pragma once

#include "afx/Exception.h"

class ZOQ_API CMemoryException : public CException {
    DECLARE_DYNAMIC(CMemoryException)
public:
    CMemoryException();
    explicit CMemoryException(BOOL bAutoDelete);
    ~CMemoryException() override;
    BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) override;
};

[[noreturn]] ZOQ_API void AfxThrowMemoryException();
