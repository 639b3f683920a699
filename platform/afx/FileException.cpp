/*
 * Carries a failed file operation from errno to a readable sentence. OsErrorToException reduces
 * the errno value to a cause, AfxThrowFileException puts both in a heap object, and
 * GetErrorMessage words the cause while the number stays in m_lOsError.
 */
#include "afx/FileException.h"

#include <cerrno>

#include "afx/ExceptionText.h"

IMPLEMENT_DYNAMIC(CFileException, CException)

CFileException::CFileException(int cause, LONG lOsError, LPCTSTR lpszArchiveName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszArchiveName)
{
}

CFileException::~CFileException() = default;

namespace {

// Apart from the one for none, the texts are predicates: a new one must read well after both a
// file name and "An unnamed file".
LPCSTR CauseText(int cause)
{
    switch (cause) {
    case CFileException::none: return "No error occurred";
    case CFileException::fileNotFound: return "was not found";
    case CFileException::badPath: return "has a path that is not valid";
    case CFileException::tooManyOpenFiles: return "could not be opened: too many open files";
    case CFileException::accessDenied: return "could not be accessed";
    case CFileException::invalidFile: return "is not an open file";
    case CFileException::removeCurrentDir: return "is the current folder and cannot be removed";
    case CFileException::directoryFull: return "could not be created: the folder is full";
    case CFileException::badSeek: return "could not be positioned";
    case CFileException::hardIO: return "could not be read or written: hardware error";
    case CFileException::sharingViolation: return "is in use";
    case CFileException::lockViolation: return "is locked";
    case CFileException::diskFull: return "could not be written: the disk is full";
    case CFileException::endOfFile: return "ended before the data did";
    default: return "could not be used";
    }
}

}  // namespace

BOOL CFileException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext)
{
    // The prefix is empty because the name itself opens the sentence: fileNotFound gives "a.txt
    // was not found." or, without a name, "An unnamed file was not found."
    return zoq::afx::CopyFailureText(m_cause != none, CauseText(m_cause), "An unnamed file", "", m_strFileName,
                                     lpszError, nMaxError, pnHelpContext);
}

int CFileException::OsErrorToException(LONG lOsError)
{
    switch (lOsError) {
    case 0: return none;
    case ENOENT:
    case ENXIO:
    case ENODEV: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EFAULT: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    // CFile::Open sets this value itself for a folder that the system agreed to open.
    case EISDIR:
    case EROFS:
    case EEXIST: return accessDenied;
    case EBADF: return invalidFile;
    case EBUSY:
    case ETXTBSY: return sharingViolation;
    case EDEADLK:
    case ENOLCK: return lockViolation;
    // A positional read on a pipe fails this way, so CFile::ReadAt reports badSeek for it.
    case ESPIPE: return badSeek;
    case EIO: return hardIO;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull;
    case EMLINK: return directoryFull;
    default: return generic;
    }
}

void AfxThrowFileException(int cause, LONG lOsError, LPCTSTR lpszFileName)
{
    // Made with auto-delete on, so the handler's Delete() frees it.
    throw new CFileException(cause, lOsError, lpszFileName);
}
