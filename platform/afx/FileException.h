/// \file
/// A failed file operation, with the class library's cause codes.
#pragma once

#include "afx/Exception.h"
#include "afx/String.h"

/// Thrown by CFile as a CFileException*; the catcher deletes it with Delete().
class ZOQ_API CFileException : public CException {
    DECLARE_DYNAMIC(CFileException)
public:
    /// The causes, as the class library names them.
    enum {
        none,  ///< no error
        generic,  ///< an error with no cause of its own
        fileNotFound,  ///< no such file
        badPath,  ///< the path is not valid
        tooManyOpenFiles,  ///< no file descriptor left
        accessDenied,  ///< not allowed (also a folder)
        invalidFile,  ///< the file is not open
        removeCurrentDir,  ///< the current folder cannot be removed
        directoryFull,  ///< the folder is full
        badSeek,  ///< the position cannot be set
        hardIO,  ///< an input or output error of the device
        sharingViolation,  ///< the file is busy
        lockViolation,  ///< a lock failed
        diskFull,  ///< no space left
        endOfFile  ///< the file ended
    };

    /// An exception of the cause, with the errno value (-1: none) and the file's name when given.
    explicit CFileException(int cause = none, LONG lOsError = -1, LPCTSTR lpszArchiveName = NULL);
    /// Frees the exception.
    ~CFileException() override;
    /// The cause's text, with the file's name when known; FALSE for none.
    BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) override;

    /// Maps an errno value to a cause; generic for one it does not know.
    static int PASCAL OsErrorToException(LONG lOsError);

    int m_cause;  ///< One of the causes above.
    LONG m_lOsError;  ///< The errno value; -1 when none.
    CString m_strFileName;  ///< The file; empty when unknown.
};

/// Throws a new CFileException* of the cause.
[[noreturn]] ZOQ_API void AfxThrowFileException(int cause, LONG lOsError = -1, LPCTSTR lpszFileName = NULL);
