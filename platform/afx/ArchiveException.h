/// \file
/// A failed archive operation, with the class library's cause codes.
#pragma once

#include "afx/Exception.h"
#include "afx/String.h"

/// Thrown by CArchive as a CArchiveException*; the catcher deletes it with Delete().
class ZOQ_API CArchiveException : public CException {
    DECLARE_DYNAMIC(CArchiveException)
public:
    /// The causes: none, unspecified, written while loading, ended early, read while storing,
    /// an invalid format (an object reference out of range), an unknown or unexpected class, an unsupported schema.
    enum { none, generic, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };

    /// An exception of the cause, naming the archive's file when given.
    explicit CArchiveException(int cause = none, LPCTSTR lpszArchiveName = NULL);
    /// Frees the exception.
    ~CArchiveException() override;
    /// The cause's text, with the file's name when known; FALSE for none.
    BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) override;

    int m_cause;  ///< One of the causes above.
    CString m_strFileName;  ///< The archive's file; empty when unknown.
};

/// Throws a new CArchiveException* of the cause.
[[noreturn]] ZOQ_API void AfxThrowArchiveException(int cause, LPCTSTR lpszArchiveName = NULL);
