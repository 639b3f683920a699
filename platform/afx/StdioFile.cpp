/*
 * Puts a buffered C stream on top of the descriptor that CFile opens. Open wraps the descriptor
 * with fdopen, and from then on the stream owns it: Close and Abort end it through fclose and
 * clear the base class's handle, so that it is not closed twice. Text mode changes reading only;
 * written bytes pass through as given. Operations that need the stream check it first, and
 * failures leave as CFileException* built from errno.
 */
#include "afx/StdioFile.h"

#include <cerrno>
#include <climits>
#include <stdio_ext.h>
#include <sys/stat.h>

#include "afx/FileException.h"

IMPLEMENT_DYNAMIC(CStdioFile, CFile)

namespace {

[[noreturn]] void ThrowStreamError(const CString& strFileName)
{
    // EIO stands in when errno is 0, so the exception carries an error code in either case.
    const int nError = errno != 0 ? errno : EIO;
    AfxThrowFileException(CFileException::OsErrorToException(nError), nError, strFileName);
}

// The stream of an open file; a file that is not open fails as a bad handle
// would.
FILE* CheckedStream(FILE* pStream, const CString& strFileName)
{
    if (pStream == NULL)
        AfxThrowFileException(CFileException::invalidFile, EBADF, strFileName);
    return pStream;
}

// The next character; in text mode a carriage return followed by a line feed
// reads as the line feed alone. EOF at the end or on an error.
int ReadChar(FILE* pStream, BOOL bText)
{
    // The unlocked call saves taking the stream's lock for each character; it relies on the file
    // object serving one thread at a time.
    const int ch = getc_unlocked(pStream);
    if (ch != '\r' || !bText)
        return ch;
    // One character of look-ahead is enough. For CR CR LF the first CR is returned and the second
    // pushed back, where it pairs with the LF on the next call. A CR that ends the file comes back
    // as itself.
    const int chNext = getc_unlocked(pStream);
    if (chNext == '\n')
        return '\n';
    if (chNext != EOF)
        ungetc(chNext, pStream);
    return '\r';
}

off_t StreamLength(FILE* pStream, const CString& strFileName)
{
    // Output still in the stream's buffer is not in the file yet.
    if (__fpending(pStream) > 0 && std::fflush(pStream) != 0)
        ThrowStreamError(strFileName);
    struct stat st;
    if (::fstat(fileno(pStream), &st) != 0)
        ThrowStreamError(strFileName);
    return st.st_size;
}

}  // namespace

CStdioFile::CStdioFile() : m_pStream(NULL), m_bText(FALSE) {}

CStdioFile::~CStdioFile()
{
    // A failed write of buffered data goes unreported here; a caller that must know calls Close
    // first.
    if (m_pStream != NULL)
        CStdioFile::Abort();
}

BOOL CStdioFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError)
{
    // CFile::Open refuses a file that is open already, and a folder.
    if (!CFile::Open(lpszFileName, nOpenFlags & ~(UINT)(typeText | typeBinary), pError))
        return FALSE;
    LPCSTR pszMode;
    switch (nOpenFlags & 0x3) {
    case modeRead: pszMode = "r"; break;
    // With fdopen, "w" does not truncate, so what happens to old contents is settled by
    // CFile::Open, not here.
    case modeWrite: pszMode = "w"; break;
    // On a stream open both ways, C requires a flush or seek between a write and a following read,
    // and a seek between a read and a following write unless the read met the end. Seek serves for
    // both.
    default: pszMode = "r+"; break;
    }
    m_pStream = ::fdopen(m_hFile, pszMode);
    if (m_pStream == NULL) {
        // Saved before Abort, whose own system calls may change errno.
        const int nError = errno;
        CFile::Abort();
        if (pError != NULL) {
            pError->m_cause = CFileException::OsErrorToException(nError);
            pError->m_lOsError = nError;
            pError->m_strFileName = lpszFileName;
        }
        return FALSE;
    }
    // Only typeBinary is tested, so flags that name neither type give text mode.
    m_bText = (nOpenFlags & typeBinary) == 0;
    return TRUE;
}

UINT CStdioFile::Read(void* lpBuf, UINT nCount)
{
    FILE* pStream = CheckedStream(m_pStream, m_strFileName);
    char* pDest = static_cast<char*>(lpBuf);
    UINT nRead = 0;
    if (!m_bText) {
        nRead = static_cast<UINT>(std::fread(pDest, 1, nCount, pStream));
    } else {
        // nCount limits the characters delivered, not the bytes consumed: asking for 4 from
        // "a\r\nb\r\nc" delivers "a\nb\n" and moves the stream 6 bytes on.
        int ch;
        while (nRead < nCount && (ch = ReadChar(pStream, TRUE)) != EOF)
            pDest[nRead++] = static_cast<char>(ch);
    }
    if (nRead < nCount && std::ferror(pStream))
        ThrowStreamError(m_strFileName);
    return nRead;
}

void CStdioFile::Write(const void* lpBuf, UINT nCount)
{
    FILE* pStream = CheckedStream(m_pStream, m_strFileName);
    // Success means that the stream took the bytes. An error in writing them to the file may show
    // only in a later Write, Seek, Flush or Close.
    if (nCount > 0 && std::fwrite(lpBuf, 1, nCount, pStream) != nCount)
        ThrowStreamError(m_strFileName);
}

LONG CStdioFile::Seek(LONG lOff, UINT nFrom)
{
    FILE* pStream = CheckedStream(m_pStream, m_strFileName);
    off_t base;
    switch (nFrom) {
    case begin: base = 0; break;
    case current: base = ::ftello(pStream); break;
    case end: base = StreamLength(pStream, m_strFileName); break;
    default: AfxThrowFileException(CFileException::badSeek, EINVAL, m_strFileName);
    }
    if (base < 0)
        AfxThrowFileException(CFileException::badSeek, errno, m_strFileName);
    // Every origin becomes an absolute target, checked before the stream moves. In a file of 10
    // bytes, -3 from the end gives 7, while -11 gives -1 and throws with the position unchanged.
    const off_t target = base + lOff;
    if (target < 0 || target > LONG_MAX)
        AfxThrowFileException(CFileException::badSeek, EINVAL, m_strFileName);
    if (::fseeko(pStream, target, SEEK_SET) != 0)
        AfxThrowFileException(CFileException::badSeek, errno, m_strFileName);
    return static_cast<LONG>(target);
}

DWORD CStdioFile::GetPosition() const
{
    // Counts bytes of the file, so in text mode a CR LF pair that was read as one character
    // advances it by two.
    const off_t pos = ::ftello(CheckedStream(m_pStream, m_strFileName));
    if (pos < 0)
        ThrowStreamError(m_strFileName);
    return static_cast<DWORD>(pos);
}

DWORD CStdioFile::GetLength() const
{
    return static_cast<DWORD>(StreamLength(CheckedStream(m_pStream, m_strFileName), m_strFileName));
}

void CStdioFile::Flush()
{
    // A file that is not open is passed over quietly here, where Read and Write throw.
    if (m_pStream != NULL && std::fflush(m_pStream) != 0)
        ThrowStreamError(m_strFileName);
}

void CStdioFile::Close()
{
    if (m_pStream == NULL) {
        CFile::Close();
        return;
    }
    FILE* pStream = m_pStream;
    // The members are cleared before fclose because the stream is gone even when fclose fails;
    // after the throw, the destructor must not close it again.
    m_pStream = NULL;
    m_hFile = hFileNull;  // fclose closes it
    m_bCloseOnDelete = FALSE;
    if (std::fclose(pStream) != 0)
        ThrowStreamError(m_strFileName);
}

void CStdioFile::Abort()
{
    if (m_pStream == NULL) {
        CFile::Abort();
        return;
    }
    // fclose still tries to write out the buffer; only its result is ignored.
    std::fclose(m_pStream);
    m_pStream = NULL;
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
}

BOOL CStdioFile::ReadString(CString& rString)
{
    FILE* pStream = CheckedStream(m_pStream, m_strFileName);
    int nCapacity = 128;
    int nLength = 0;
    LPSTR pch = rString.GetBuffer(nCapacity);
    int ch = EOF;
    while ((ch = ReadChar(pStream, m_bText)) != EOF && ch != '\n') {
        if (nLength == nCapacity) {
            if (nCapacity > INT_MAX / 2 - 1) {
                rString.ReleaseBuffer(0);
                AfxThrowFileException(CFileException::generic, EOVERFLOW, m_strFileName);
            }
            // Records the characters read so far, since growing the buffer copies only up to the
            // string's recorded length. The old pch is invalid afterwards. A line of 300
            // characters grows the buffer from 128 to 256 and then to 512.
            rString.ReleaseBuffer(nLength);
            nCapacity *= 2;
            pch = rString.GetBuffer(nCapacity);
        }
        pch[nLength++] = static_cast<char>(ch);
    }
    rString.ReleaseBuffer(nLength);
    // EOF stands for both the end and an error, so ferror decides. After an error the partial line
    // is dropped.
    if (ch == EOF && std::ferror(pStream)) {
        rString.Empty();
        ThrowStreamError(m_strFileName);
    }
    // Only a read that found nothing at all is the end: a last line without
    // its line feed still counts.
    return ch == '\n' || nLength > 0;
}

LPTSTR CStdioFile::ReadString(LPTSTR lpsz, UINT nMax)
{
    FILE* pStream = CheckedStream(m_pStream, m_strFileName);
    if (lpsz == NULL || nMax == 0)
        return NULL;
    UINT nLength = 0;
    int ch = EOF;
    // One place is kept for the terminator. With nMax 4, the line "abcdef\n" arrives as "abc",
    // "def" and "\n", so a trailing line feed tells the caller that the line is complete.
    while (nLength + 1 < nMax && (ch = ReadChar(pStream, m_bText)) != EOF) {
        lpsz[nLength++] = static_cast<char>(ch);
        if (ch == '\n')
            break;
    }
    lpsz[nLength] = '\0';
    if (ch == EOF && std::ferror(pStream))
        ThrowStreamError(m_strFileName);
    return nLength > 0 ? lpsz : NULL;
}

void CStdioFile::WriteString(LPCTSTR lpsz)
{
    FILE* pStream = CheckedStream(m_pStream, m_strFileName);
    // Adds no line feed, and NULL writes nothing, though the file must still be open.
    if (lpsz != NULL && std::fputs(lpsz, pStream) == EOF)
        ThrowStreamError(m_strFileName);
}
