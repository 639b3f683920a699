// Reads a file as a stream of values: in text mode tokens (words, quoted
// phrases, rests of lines; blank lines and "//" comments skipped) and numbers,
// in binary mode NUL-terminated strings and 32-bit integers. Failures either
// throw CDatFileException* or return FALSE, as chosen at construction.
#pragma once

#include "afx/Object.h"
#include "afx/StdioFile.h"
#include "afx/String.h"

#define DATFILE_BINARY 1
#define DATFILE_TEXT 2

class ZOQ_API CDatFile : public CObject {
public:
    explicit CDatFile(BOOL bThrowOnError);
    ~CDatFile() override;

    BOOL Open(CString strPath, int nFileMode);
    BOOL Close();
    BOOL ReadString(CString& strToken, BOOL bToEndOfLine);
    BOOL ReadLong(LONG* plValue);

protected:
    BOOL ReadLine();
    BOOL StripComment();
    BOOL Fail(int nCause);

    BOOL m_bThrowOnError;
    CStdioFile m_file;
    CString m_strLine;
    int m_nFileMode;
    BOOL m_bIsOpen;
};
