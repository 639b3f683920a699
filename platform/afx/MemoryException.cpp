#include "afx/MemoryException.h"

#include "afx/ExceptionText.h"

IMPLEMENT_DYNAMIC(CMemoryException, CException)

CMemoryException::CMemoryException() = default;

CMemoryException::CMemoryException(BOOL bAutoDelete) : CException(bAutoDelete) {}

CMemoryException::~CMemoryException() = default;

BOOL CMemoryException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext)
{
    return zoq::afx::CopyErrorText("Out of memory.", lpszError, nMaxError, pnHelpContext);
}

void AfxThrowMemoryException()
{
    // Built without the heap and never deleted: reporting an exhausted heap
    // must not need it.
    static CMemoryException s_outOfMemory(FALSE);
    throw &s_outOfMemory;
}
