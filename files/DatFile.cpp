#include "files/DatFile.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "afx/FileException.h"
#include "files/DatFileException.h"

namespace {

const char kQuote = '"';

bool IsSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

// Shifting unsigned bytes makes the result independent of the machine's byte order: 01 02 00 00
// gives 513, FE FF FF FF gives -2.
LONG LittleEndianLong(const BYTE* p)
{
    return static_cast<LONG>(static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
                             (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24));
}

}  // namespace

// A value beyond the range of LONG gives the nearest end of that range.
LONG CDatFile::TextToLong(LPCTSTR psz)
{
    // The NUL ends the number as any other character that is not part of it.
    return TextToLong(psz, SIZE_MAX);
}

LONG CDatFile::TextToLong(LPCTSTR pch, size_t nLength)
{
    size_t i = 0;
    while (i < nLength && IsSpace(pch[i]))
        ++i;
    const bool bNegative = i < nLength && pch[i] == '-';
    if (i < nLength && (pch[i] == '-' || pch[i] == '+'))
        ++i;
    const int64_t nLimit = bNegative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    int64_t nValue = 0;
    for (; i < nLength && pch[i] >= '0' && pch[i] <= '9'; ++i) {
        nValue = nValue * 10 + (pch[i] - '0');
        if (nValue > nLimit)
            nValue = nLimit;
    }
    return static_cast<LONG>(bNegative ? -nValue : nValue);
}

CDatFile::CDatFile(BOOL bThrowOnError)
    : m_bThrowOnError(bThrowOnError), m_hmmio(NULL), m_lPieceAt(0), m_lPieceEnd(0), m_nFileMode(0), m_bIsOpen(FALSE)
{
}

CDatFile::~CDatFile() {}

BOOL CDatFile::Fail(int nCause)
{
    if (m_bThrowOnError)
        throw new CDatFileException(nCause);
    return FALSE;
}

BOOL CDatFile::BeginOpen(int nFileMode)
{
    // Both checks come before any change of state, so an Open refused as already open leaves the
    // current file and its pending line as they were.
    if (m_bIsOpen)
        return Fail(CDatFileException::alreadyOpen);
    if (nFileMode != DATFILE_BINARY && nFileMode != DATFILE_TEXT)
        return Fail(CDatFileException::badOpenMode);
    m_strLine.Empty();
    m_nFileMode = nFileMode;
    return TRUE;
}

BOOL CDatFile::Open(CString strPath, int nFileMode)
{
    if (!BeginOpen(nFileMode))
        return FALSE;
    UINT nFlags = CFile::modeRead | (nFileMode == DATFILE_BINARY ? CFile::typeBinary : CFile::typeText);
    m_bIsOpen = m_file.Open(strPath, nFlags, NULL);
    return m_bIsOpen ? TRUE : Fail(CDatFileException::cannotOpen);
}

BOOL CDatFile::Open(HMMIO hmmio, int nFileMode)
{
    if (!BeginOpen(nFileMode))
        return FALSE;
    if (hmmio == NULL)
        return Fail(CDatFileException::cannotOpen);
    m_hmmio = hmmio;
    // An empty piece makes the first NextHandleByte read from the handle.
    m_lPieceAt = m_lPieceEnd = 0;
    m_bIsOpen = TRUE;
    return TRUE;
}

BOOL CDatFile::Close()
{
    if (m_bIsOpen) {
        if (m_hmmio == NULL)
            m_file.Close();
        // Open by name does not touch m_hmmio, so a handle left here would be read in place of the
        // next file.
        m_hmmio = NULL;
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
    // A line that is only a comment becomes empty here, which keeps ReadLine's loop going.
    int nComment = m_strLine.Find("//");
    if (nComment >= 0) {
        m_strLine = m_strLine.Left(nComment);
        m_strLine.TrimRight();
    }
    return TRUE;
}

BOOL CDatFile::ReadLine()
{
    // The rest of a line left by the last token satisfies the call without a read.
    while (m_strLine.IsEmpty()) {
        if (!ReadSourceLine(m_strLine))
            return Fail(CDatFileException::noMoreLines);
        StripComment();
    }
    return TRUE;
}

BOOL CDatFile::ReadString(CString& strToken, BOOL bToEndOfLine)
{
    if (!m_bIsOpen)
        return Fail(CDatFileException::notOpen);
    // Emptied, not freed: the token and the line keep their room for the
    // next ones, as a header is read a token at a time.
    strToken = "";
    if (m_nFileMode == DATFILE_BINARY) {
        for (;;) {
            char ch;
            if (ReadSourceBytes(&ch, 1) != 1)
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
        m_strLine = "";
    } else {
        // The token and the rest of the line stay in the strings' own room:
        // a header is read token by token, and each would otherwise make two.
        std::memcpy(strToken.GetBufferSetLength(nEnd), static_cast<LPCTSTR>(m_strLine), static_cast<size_t>(nEnd));
        DropLineFront(nEnd);
        if (m_strLine[0] == kQuote)
            DropLineFront(1);
        m_strLine.TrimLeft();
    }
    int nLength = strToken.GetLength();
    if (nLength > 0 && strToken[nLength - 1] == kQuote)
        strToken.GetBufferSetLength(nLength - 1);
    return TRUE;
}

// The line without its first nCount characters, moved within its own room.
void CDatFile::DropLineFront(int nCount)
{
    const int nLength = m_strLine.GetLength();
    LPSTR pch = m_strLine.GetBuffer(0);
    std::memmove(pch, pch + nCount, static_cast<size_t>(nLength - nCount));
    m_strLine.ReleaseBuffer(nLength - nCount);
}

BOOL CDatFile::ReadLong(LONG* plValue)
{
    if (!m_bIsOpen)
        return Fail(CDatFileException::notOpen);
    if (m_nFileMode == DATFILE_BINARY) {
        BYTE bytes[4];
        if (ReadSourceBytes(bytes, 4) != 4)
            return Fail(CDatFileException::endOfData);
        *plValue = LittleEndianLong(bytes);
        return TRUE;
    }
    // A token that is no number is consumed all the same and gives 0.
    CString strToken;
    if (!ReadString(strToken, FALSE))
        return FALSE;
    *plValue = TextToLong(strToken);
    return TRUE;
}

int CDatFile::NextHandleByte()
{
    if (m_lPieceAt == m_lPieceEnd) {
        const LONG lRead = mmioRead(m_hmmio, m_achPiece, static_cast<LONG>(sizeof m_achPiece));
        if (lRead < 0)
            AfxThrowFileException(CFileException::generic, mmioGetLastError());
        m_lPieceAt = 0;
        m_lPieceEnd = lRead;
        if (lRead == 0)
            return EOF;
    }
    // The unsigned cast keeps a byte 0xFF at 255, distinct from EOF.
    return static_cast<unsigned char>(m_achPiece[m_lPieceAt++]);
}

// As a file opened in text mode reads: a carriage return before a line feed
// is dropped.
int CDatFile::NextHandleChar()
{
    const int ch = NextHandleByte();
    if (ch != '\r' || m_nFileMode != DATFILE_TEXT)
        return ch;
    // Should this call refill the piece, its byte is at index 0 and m_lPieceAt is 1, so stepping
    // back by one stays inside the piece.
    const int chNext = NextHandleByte();
    if (chNext == '\n')
        return '\n';
    // The byte after stays in the piece, which has just handed it out.
    if (chNext != EOF)
        --m_lPieceAt;
    return '\r';
}

// A last line without its line feed still counts, as for a file read by
// name, and a line too long for a text is a failed read, as there.
BOOL CDatFile::ReadSourceLine(CString& strLine)
{
    if (m_hmmio == NULL)
        return m_file.ReadString(strLine);
    int nCapacity = 128;
    int nLength = 0;
    LPSTR pch = strLine.GetBuffer(nCapacity);
    int ch = EOF;
    while ((ch = NextHandleChar()) != EOF && ch != '\n') {
        if (nLength == nCapacity) {
            strLine.ReleaseBuffer(nLength);
            // Capacities double from 128; at 1073741824 the next doubling would overflow int, so
            // the read fails instead.
            if (nCapacity > INT_MAX / 2 - 1)
                AfxThrowFileException(CFileException::generic, EOVERFLOW);
            nCapacity *= 2;
            // The buffer may have moved, so the old pointer must not be used again.
            pch = strLine.GetBuffer(nCapacity);
        }
        pch[nLength++] = static_cast<char>(ch);
    }
    strLine.ReleaseBuffer(nLength);
    // An empty line ends in a line feed and so gives TRUE; ReadLine then skips it instead of
    // taking it for the end.
    return ch == '\n' || nLength > 0;
}

UINT CDatFile::ReadSourceBytes(void* pBuffer, UINT nCount)
{
    if (m_hmmio == NULL)
        return m_file.Read(pBuffer, nCount);
    char* pDest = static_cast<char*>(pBuffer);
    UINT nRead = 0;
    int ch;
    // The count is tested first, so no byte beyond nCount is taken from the handle.
    while (nRead < nCount && (ch = NextHandleByte()) != EOF)
        pDest[nRead++] = static_cast<char>(ch);
    return nRead;
}
