/// \file
/// Buffered files. In text mode a carriage-return line-feed pair reads as a
/// line feed. Failures throw CFileException*, as CFile's do. A file object
/// serves one thread at a time.
#pragma once

#include <cstdio>

#include "afx/File.h"

/// A file read and written through a C stream; typeText gives text mode.
class ZOQ_API CStdioFile : public CFile {
    DECLARE_DYNAMIC(CStdioFile)
public:
    /// A file that is not open.
    CStdioFile();
    /// Closes a file it opened, without throwing.
    ~CStdioFile() override;

    /// Opens the stream; FALSE on failure, as CFile::Open.
    BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = NULL) override;
    /// Bytes read: fewer than nCount at the end of the file.
    UINT Read(void* lpBuf, UINT nCount) override;
    /// Writes every byte through the stream's buffer.
    void Write(const void* lpBuf, UINT nCount) override;
    /// New position; throws on a failed seek (a negative position included).
    LONG Seek(LONG lOff, UINT nFrom) override;
    /// The position.
    DWORD GetPosition() const override;
    /// The length.
    DWORD GetLength() const override;
    /// Writes the stream's buffer to the file.
    void Flush() override;
    /// Flushes and closes; throws when a buffered write fails.
    void Close() override;
    /// Closes without throwing.
    void Abort() override;

    /// The next line without its line end; FALSE at the end of the file. A last
    /// line without a line end still counts.
    virtual BOOL ReadString(CString& rString);
    /// Up to nMax - 1 characters of the next line, with its line feed; NULL at the end of the file.
    virtual LPTSTR ReadString(LPTSTR lpsz, UINT nMax);
    /// Writes the text as it stands.
    virtual void WriteString(LPCTSTR lpsz);

    FILE* m_pStream;  ///< The C stream; NULL when not open.

private:
    BOOL m_bText;
};
