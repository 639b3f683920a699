/*
 * Builds, throws and describes archive failures: the cause code and file name stored at the throw
 * are later joined into one sentence by the shared text builder.
 */
#include "afx/ArchiveException.h"

#include "afx/ExceptionText.h"

IMPLEMENT_DYNAMIC(CArchiveException, CException)

CArchiveException::CArchiveException(int cause, LPCTSTR lpszArchiveName)
    : m_cause(cause), m_strFileName(lpszArchiveName)
{
}

CArchiveException::~CArchiveException() = default;

namespace {

// Each phrase but the first lacks its subject, which CopyFailureText puts in front: endOfFile
// gives "The archive a.dat ended unexpectedly." or, with no name, "An archive ended unexpectedly."
LPCSTR CauseText(int cause)
{
    switch (cause) {
    case CArchiveException::none: return "No error occurred";
    case CArchiveException::readOnly: return "was written while it was being loaded";
    case CArchiveException::endOfFile: return "ended unexpectedly";
    case CArchiveException::writeOnly: return "was read while it was being stored";
    case CArchiveException::badIndex: return "has an invalid format";
    case CArchiveException::badClass: return "holds an object of an unexpected or unknown class";
    case CArchiveException::badSchema: return "holds an object of an unsupported version";
    // Takes generic and any number outside the enum, since m_cause is a plain public int.
    default: return "could not be used";
    }
}

}  // namespace

BOOL CArchiveException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext)
{
    return zoq::afx::CopyFailureText(m_cause != none, CauseText(m_cause), "An archive", "The archive ", m_strFileName,
                                     lpszError, nMaxError, pnHelpContext);
}

void AfxThrowArchiveException(int cause, LPCTSTR lpszArchiveName)
{
    // Made on the heap because the catcher ends it with Delete().
    throw new CArchiveException(cause, lpszArchiveName);
}
