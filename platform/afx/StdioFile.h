// Buffered files. In text mode a carriage-return line-feed pair reads as a
// line feed.
#pragma once

#include <cstdio>

#include "afx/File.h"

class ZOQ_API CStdioFile : public CFile {
    DECLARE_DYNAMIC(CStdioFile)
public:
    CStdioFile();
    ~CStdioFile() override;

    BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = NULL) override;
    UINT Read(void* lpBuf, UINT nCount) override;
    void Write(const void* lpBuf, UINT nCount) override;
    LONG Seek(LONG lOff, UINT nFrom) override;
    DWORD GetPosition() const override;
    DWORD GetLength() const override;
    void Flush() override;
    void Close() override;
    void Abort() override;

    // The next line without its line end; FALSE at the end of the file. A last
    // line without a line end still counts.
    virtual BOOL ReadString(CString& rString);
    // Up to nMax - 1 characters of the next line, with its line feed.
    virtual LPTSTR ReadString(LPTSTR lpsz, UINT nMax);
    virtual void WriteString(LPCTSTR lpsz);

    FILE* m_pStream;

private:
    BOOL m_bText;
};
