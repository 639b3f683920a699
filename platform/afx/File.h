// Unbuffered binary files. Open refuses a directory, as the original
// platform's open did. Read and seek errors throw CFileException*.
#pragma once

#include "afx/Object.h"
#include "afx/String.h"

class CFileException;

class ZOQ_API CFile : public CObject {
    DECLARE_DYNAMIC(CFile)
public:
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
    enum SeekPosition { begin = 0x0, current = 0x1, end = 0x2 };
    enum { hFileNull = -1 };

    CFile();
    // Opens at once; throws CFileException* on failure.
    CFile(LPCTSTR lpszFileName, UINT nOpenFlags);
    ~CFile() override;

    // FALSE on failure; pError, when given, receives the cause.
    virtual BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = NULL);
    // Bytes read: fewer than nCount at the end of the file.
    virtual UINT Read(void* lpBuf, UINT nCount);
    virtual void Write(const void* lpBuf, UINT nCount);
    // New position; throws on a failed seek (a negative position included).
    virtual LONG Seek(LONG lOff, UINT nFrom);
    void SeekToBegin();
    DWORD SeekToEnd();
    virtual DWORD GetPosition() const;
    virtual DWORD GetLength() const;
    virtual void Flush();
    virtual void Close();
    // Closes without throwing.
    virtual void Abort();
    virtual CString GetFilePath() const;

    /// Reads up to nCount bytes at lPosition of the named file with one open,
    /// one positional read and one close. Gives the bytes read (fewer at the
    /// end), or -1 when the file cannot be opened or is a folder; throws
    /// CFileException* when it cannot be read there (a pipe cannot be read at
    /// a position). Any thread.
    static LONG ReadAt(LPCTSTR lpszFileName, LONG lPosition, void* lpBuf, UINT nCount);

    int m_hFile;

protected:
    BOOL m_bCloseOnDelete;
    CString m_strFileName;
};
