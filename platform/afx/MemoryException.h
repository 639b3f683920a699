/// \file
/// Out of memory. AfxThrowMemoryException throws one preallocated object that
/// is never deleted, so that the report itself needs no memory.
#pragma once

#include "afx/Exception.h"

/// Out of memory; caught as CException* and ended with Delete() like any other.
class ZOQ_API CMemoryException : public CException {
    DECLARE_DYNAMIC(CMemoryException)
public:
    /// An exception that Delete deletes.
    CMemoryException();
    /// An exception that Delete deletes only when bAutoDelete is TRUE.
    explicit CMemoryException(BOOL bAutoDelete);
    /// Frees the exception.
    ~CMemoryException() override;
    /// "Out of memory."; TRUE.
    BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) override;
};

/// Throws the one preallocated CMemoryException*. Any thread.
[[noreturn]] ZOQ_API void AfxThrowMemoryException();
