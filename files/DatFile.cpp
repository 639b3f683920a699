#include "files/DatFile.h"

#include <cstdint>

#include "files/DatFileException.h"

namespace {

const char kQuote = '"';

bool IsSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

LONG LittleEndianLong(const BYTE* p)
{
    return static_cast<LONG>(static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
                             (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24));
}

}  // namespace

// A value beyond the range of LONG gives the nearest end of that range.
LONG CDatFile::TextToLong(LPCTSTR psz)
{
    while (IsSpace(*psz))
        ++psz;
    bool bNegative = *psz == '-';
    if (*psz == '-' || *psz == '+')
        ++psz;
    const int64_t nLimit = bNegative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    int64_t nValue = 0;
    for (; *psz >= '0' && *psz <= '9'; ++psz) {
        nValue = nValue * 10 + (*psz - '0');
        if (nValue > nLimit)
            nValue = nLimit;
    }
    return static_cast<LONG>(bNegative ? -nValue : nValue);
}

CDatFile::CDatFile(BOOL bThrowOnError) : m_bThrowOnError(bThrowOnError), m_nFileMode(0), m_bIsOpen(FALSE) {}

CDatFile::~CDatFile() {}

BOOL CDatFile::Fail(int nCause)
{
    if (m_bThrowOnError)
        throw new CDatFileException(nCause);
    return FALSE;
}

BOOL CDatFile::Open(CString strPath, int nFileMode)
{
    if (m_bIsOpen)
        return Fail(CDatFileException::alreadyOpen);
    if (nFileMode != DATFILE_BINARY && nFileMode != DATFILE_TEXT)
        return Fail(CDatFileException::badOpenMode);
    m_strLine.Empty();
    m_nFileMode = nFileMode;
    UINT nFlags = CFile::modeRead | (nFileMode == DATFILE_BINARY ? CFile::typeBinary : CFile::typeText);
    m_bIsOpen = m_file.Open(strPath, nFlags, NULL);
    return m_bIsOpen ? TRUE : Fail(CDatFileException::cannotOpen);
}

BOOL CDatFile::Close()
{
    if (m_bIsOpen) {
        m_file.Close();
        m_bIsOpen = FALSE;
        m_strLine.Empty();
    }
    return TRUE;
}

BOOL CDatFile::StripComment()
{
    if (m_strLine.IsEmpty())
        return TRUE;
    m_strLine.TrimLeft();
    m_strLine.TrimRight();
    int nComment = m_strLine.Find("//");
    if (nComment >= 0) {
        m_strLine = m_strLine.Left(nComment);
        m_strLine.TrimRight();
    }
    return TRUE;
}

BOOL CDatFile::ReadLine()
{
    while (m_strLine.IsEmpty()) {
        if (!m_file.ReadString(m_strLine))
            return Fail(CDatFileException::noMoreLines);
        StripComment();
    }
    return TRUE;
}

BOOL CDatFile::ReadString(CString& strToken, BOOL bToEndOfLine)
{
    if (!m_bIsOpen)
        return Fail(CDatFileException::notOpen);
    strToken.Empty();
    if (m_nFileMode == DATFILE_BINARY) {
        for (;;) {
            char ch;
            if (m_file.Read(&ch, 1) != 1)
                return Fail(CDatFileException::endOfData);
            if (ch == '\0')
                return TRUE;
            strToken += ch;
        }
    }
    if (!ReadLine())
        return FALSE;
    LPCTSTR pszDelimiters = bToEndOfLine ? "\n" : " \t\n";
    if (m_strLine[0] == kQuote) {
        m_strLine = m_strLine.Mid(1);
        pszDelimiters = "\"\n";
    }
    int nEnd = m_strLine.FindOneOf(pszDelimiters);
    if (nEnd < 0) {
        strToken = m_strLine;
        m_strLine.Empty();
    } else {
        strToken = m_strLine.Left(nEnd);
        m_strLine = m_strLine.Mid(nEnd);
        if (m_strLine[0] == kQuote)
            m_strLine = m_strLine.Mid(1);
        m_strLine.TrimLeft();
    }
    int nLength = strToken.GetLength();
    if (nLength > 0 && strToken[nLength - 1] == kQuote)
        strToken = strToken.Left(nLength - 1);
    return TRUE;
}

BOOL CDatFile::ReadLong(LONG* plValue)
{
    if (!m_bIsOpen)
        return Fail(CDatFileException::notOpen);
    if (m_nFileMode == DATFILE_BINARY) {
        BYTE bytes[4];
        if (m_file.Read(bytes, 4) != 4)
            return Fail(CDatFileException::endOfData);
        *plValue = LittleEndianLong(bytes);
        return TRUE;
    }
    CString strToken;
    if (!ReadString(strToken, FALSE))
        return FALSE;
    *plValue = TextToLong(strToken);
    return TRUE;
}
