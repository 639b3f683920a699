/*
 * Holds the flag that lets one Delete() call end both heap-made and preallocated exceptions, and
 * gives the empty description used where GetErrorMessage is not overridden.
 */
#include "afx/Exception.h"

IMPLEMENT_DYNAMIC(CException, CObject)

CException::CException() : m_bAutoDelete(TRUE) {}

CException::CException(BOOL bAutoDelete) : m_bAutoDelete(bAutoDelete) {}

CException::~CException() = default;

void CException::Delete()
{
    // Preallocated exceptions are made with auto-delete off and outlive every
    // handler.
    if (m_bAutoDelete)
        delete this;
}

BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext)
{
    if (pnHelpContext != NULL)
        *pnHelpContext = 0;
    // Even an empty string needs one character for its terminator.
    if (lpszError != NULL && nMaxError > 0)
        *lpszError = '\0';
    return FALSE;
}
