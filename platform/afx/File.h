/// \file
/// Unbuffered binary files. Open refuses a directory, as the original
/// platform's open did. Read and seek errors throw CFileException*. A file
/// object serves one thread at a time.
#pragma once

#include "afx/Object.h"
#include "afx/String.h"

class CFileException;

/// A file opened with open(2), read and written directly.
class ZOQ_API CFile : public CObject {
    DECLARE_DYNAMIC(CFile)
public:
    /// Open's flags: one access mode, share modes (accepted, not enforced), and
    /// modeCreate (create or empty) with modeNoTruncate (keep what is there).
    enum OpenFlags {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = (int)0x8000
    };
    /// Where Seek counts from.
    enum SeekPosition { begin = 0x0, current = 0x1, end = 0x2 };
    /// m_hFile of a file that is not open.
    enum { hFileNull = -1 };

    /// A file that is not open.
    CFile();
    /// Opens at once; throws CFileException* on failure.
    CFile(LPCTSTR lpszFileName, UINT nOpenFlags);
    /// Closes a file it opened, without throwing.
    ~CFile() override;

    /// FALSE on failure (also when already open, or for a folder); pError, when given, receives the cause.
    virtual BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = NULL);
    /// Bytes read: fewer than nCount at the end of the file.
    virtual UINT Read(void* lpBuf, UINT nCount);
    /// Writes every byte; throws CFileException* on failure (a full disk included).
    virtual void Write(const void* lpBuf, UINT nCount);
    /// New position; throws on a failed seek (a negative position included).
    virtual LONG Seek(LONG lOff, UINT nFrom);
    /// Seek(0, begin).
    void SeekToBegin();
    /// Seek(0, end): the length.
    DWORD SeekToEnd();
    /// The position; throws CFileException* when the file cannot tell.
    virtual DWORD GetPosition() const;
    /// The length; throws CFileException* when the file cannot tell.
    virtual DWORD GetLength() const;
    /// Nothing to do: CFile writes without a buffer.
    virtual void Flush();
    /// Closes the file (nothing when not open); throws CFileException* when the
    /// system reports a write that failed late.
    virtual void Close();
    /// Closes without throwing.
    virtual void Abort();
    /// The name the file was opened with; empty before.
    virtual CString GetFilePath() const;

    /// Reads up to nCount bytes at lPosition of the named file with one open,
    /// one positional read and one close. Gives the bytes read (fewer at the
    /// end), or -1 when the file cannot be opened or is a folder; throws
    /// CFileException* when it cannot be read there (a pipe cannot be read at
    /// a position). Any thread.
    static LONG ReadAt(LPCTSTR lpszFileName, LONG lPosition, void* lpBuf, UINT nCount);

    int m_hFile;  ///< The file descriptor; hFileNull when not open.

    /// \cond
protected:
    BOOL m_bCloseOnDelete;
    CString m_strFileName;
    /// \endcond
};
