#include "afx/File.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "afx/FileException.h"

IMPLEMENT_DYNAMIC(CFile, CObject)

namespace {

// The open(2) flags of a file mode; -1 for an access mode that does not exist.
int SystemOpenFlags(UINT nOpenFlags)
{
    int nFlags;
    switch (nOpenFlags & 0x3) {
    case CFile::modeRead: nFlags = O_RDONLY; break;
    case CFile::modeWrite: nFlags = O_WRONLY; break;
    case CFile::modeReadWrite: nFlags = O_RDWR; break;
    default: return -1;
    }
    if (nOpenFlags & CFile::modeCreate)
        nFlags |= O_CREAT | ((nOpenFlags & CFile::modeNoTruncate) ? 0 : O_TRUNC);
    if (nOpenFlags & CFile::modeNoInherit)
        nFlags |= O_CLOEXEC;
    return nFlags;
}

void SetError(CFileException* pError, int cause, LONG lOsError, LPCTSTR lpszFileName)
{
    if (pError == NULL)
        return;
    pError->m_cause = cause;
    pError->m_lOsError = lOsError;
    pError->m_strFileName = lpszFileName;
}

}  // namespace

CFile::CFile() : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {}

CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) : CFile()
{
    CFileException error;
    if (!Open(lpszFileName, nOpenFlags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, lpszFileName);
}

CFile::~CFile()
{
    if (m_hFile != hFileNull && m_bCloseOnDelete)
        CFile::Abort();
}

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError)
{
    if (m_hFile != hFileNull) {
        SetError(pError, CFileException::generic, EBUSY, lpszFileName);
        return FALSE;
    }
    if (lpszFileName == NULL || *lpszFileName == '\0') {
        SetError(pError, CFileException::badPath, ENOENT, lpszFileName);
        return FALSE;
    }
    const int nFlags = SystemOpenFlags(nOpenFlags);
    if (nFlags < 0) {
        SetError(pError, CFileException::generic, EINVAL, lpszFileName);
        return FALSE;
    }
    // Opened without waiting, so that a pipe with no one at its other end
    // cannot hang the caller; reads and writes block again afterwards.
    int fd;
    do {
        fd = ::open(lpszFileName, nFlags | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int nError = errno;
        SetError(pError, CFileException::OsErrorToException(nError), nError, lpszFileName);
        return FALSE;
    }
    // The original platform could not open a folder as a file; a read-only
    // open(2) of one succeeds here, so refuse it by hand.
    struct stat st;
    const int nBlocking = ::fcntl(fd, F_GETFL) & ~O_NONBLOCK;
    const int nError =
        ::fcntl(fd, F_SETFL, nBlocking) != 0 || ::fstat(fd, &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : 0);
    if (nError != 0) {
        ::close(fd);
        SetError(pError, CFileException::OsErrorToException(nError), nError, lpszFileName);
        return FALSE;
    }
    m_hFile = fd;
    m_bCloseOnDelete = TRUE;
    m_strFileName = lpszFileName;
    return TRUE;
}

UINT CFile::Read(void* lpBuf, UINT nCount)
{
    BYTE* pDest = static_cast<BYTE*>(lpBuf);
    UINT nRead = 0;
    // A pipe or a terminal may give less than asked before its end.
    while (nRead < nCount) {
        const ssize_t n = ::read(m_hFile, pDest + nRead, nCount - nRead);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int nError = errno;
            AfxThrowFileException(CFileException::OsErrorToException(nError), nError, m_strFileName);
        }
        if (n == 0)
            break;
        nRead += static_cast<UINT>(n);
    }
    return nRead;
}

void CFile::Write(const void* lpBuf, UINT nCount)
{
    const BYTE* pSource = static_cast<const BYTE*>(lpBuf);
    UINT nWritten = 0;
    while (nWritten < nCount) {
        const ssize_t n = ::write(m_hFile, pSource + nWritten, nCount - nWritten);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int nError = n < 0 ? errno : ENOSPC;
            AfxThrowFileException(CFileException::OsErrorToException(nError), nError, m_strFileName);
        }
        nWritten += static_cast<UINT>(n);
    }
}

LONG CFile::Seek(LONG lOff, UINT nFrom)
{
    off_t base;
    switch (nFrom) {
    case begin: base = 0; break;
    case current: base = ::lseek(m_hFile, 0, SEEK_CUR); break;
    case end: {
        struct stat st;
        base = ::fstat(m_hFile, &st) == 0 ? st.st_size : -1;
        break;
    }
    default: AfxThrowFileException(CFileException::badSeek, EINVAL, m_strFileName);
    }
    if (base < 0) {
        const int nError = errno;
        AfxThrowFileException(nError == EBADF ? CFileException::invalidFile : CFileException::badSeek, nError,
                              m_strFileName);
    }
    // The new position must be one that the result can give back.
    const off_t target = base + lOff;
    if (target < 0 || target > LONG_MAX)
        AfxThrowFileException(CFileException::badSeek, EINVAL, m_strFileName);
    if (::lseek(m_hFile, target, SEEK_SET) < 0) {
        const int nError = errno;
        AfxThrowFileException(nError == EBADF ? CFileException::invalidFile : CFileException::badSeek, nError,
                              m_strFileName);
    }
    return static_cast<LONG>(target);
}

void CFile::SeekToBegin()
{
    Seek(0, begin);
}

DWORD CFile::SeekToEnd()
{
    return static_cast<DWORD>(Seek(0, end));
}

DWORD CFile::GetPosition() const
{
    const off_t pos = ::lseek(m_hFile, 0, SEEK_CUR);
    if (pos < 0) {
        const int nError = errno;
        AfxThrowFileException(CFileException::OsErrorToException(nError), nError, m_strFileName);
    }
    return static_cast<DWORD>(pos);
}

DWORD CFile::GetLength() const
{
    struct stat st;
    if (::fstat(m_hFile, &st) != 0) {
        const int nError = errno;
        AfxThrowFileException(CFileException::OsErrorToException(nError), nError, m_strFileName);
    }
    return static_cast<DWORD>(st.st_size);
}

// Nothing is buffered here: every Write has already reached the system.
void CFile::Flush() {}

void CFile::Close()
{
    if (m_hFile == hFileNull)
        return;
    const int fd = m_hFile;
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    // close(2) may report a write that failed late (a full disk on a network
    // file system); such a file is not intact, so say so.
    if (::close(fd) != 0 && errno != EINTR) {
        const int nError = errno;
        AfxThrowFileException(CFileException::OsErrorToException(nError), nError, m_strFileName);
    }
}

void CFile::Abort()
{
    if (m_hFile == hFileNull)
        return;
    ::close(m_hFile);
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
}

CString CFile::GetFilePath() const
{
    return m_strFileName;
}

LONG CFile::ReadAt(LPCTSTR lpszFileName, LONG lPosition, void* lpBuf, UINT nCount)
{
    if (lpszFileName == NULL || lPosition < 0 || nCount > static_cast<UINT>(LONG_MAX))
        return -1;
    // Not waiting at the open keeps a pipe from hanging the caller; on a
    // regular file the flag changes nothing, so it need not be cleared.
    int fd;
    do {
        fd = ::open(lpszFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    BYTE* pDest = static_cast<BYTE*>(lpBuf);
    UINT nRead = 0;
    int nError = 0;
    while (nRead < nCount) {
        const ssize_t n = ::pread(fd, pDest + nRead, nCount - nRead, static_cast<off_t>(lPosition) + nRead);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            nError = errno;
        if (n <= 0)
            break;
        nRead += static_cast<UINT>(n);
    }
    ::close(fd);  // read only: nothing to lose
    // A folder opens for reading here but not on the original platform.
    if (nError == EISDIR)
        return -1;
    if (nError != 0)
        AfxThrowFileException(CFileException::OsErrorToException(nError), nError, lpszFileName);
    return static_cast<LONG>(nRead);
}
