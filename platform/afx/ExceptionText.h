// The descriptions of the class library's exceptions, cut to fit a caller's
// buffer.
#pragma once

#include <cstdio>
#include <cstring>

#include "win/WinTypes.h"

namespace zoq::afx {

inline BOOL CopyErrorText(LPCSTR lpszText, LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext)
{
    if (pnHelpContext != NULL)
        *pnHelpContext = 0;
    if (lpszError == NULL || nMaxError == 0)
        return FALSE;
    size_t nCopy = std::strlen(lpszText);
    if (nCopy > nMaxError - 1)
        nCopy = nMaxError - 1;
    std::memcpy(lpszError, lpszText, nCopy);
    lpszError[nCopy] = '\0';
    return TRUE;
}

// "<named prefix><name> <what happened>." for a named file, "<unnamed
// subject> <what happened>." otherwise; without a cause, the text alone.
inline BOOL CopyFailureText(bool bFailed, LPCSTR lpszWhatHappened, LPCSTR lpszUnnamedSubject, LPCSTR lpszNamedPrefix,
                            LPCSTR lpszName, LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext)
{
    char szText[512];
    if (!bFailed)
        std::snprintf(szText, sizeof szText, "%s.", lpszWhatHappened);
    else if (lpszName == NULL || *lpszName == '\0')
        std::snprintf(szText, sizeof szText, "%s %s.", lpszUnnamedSubject, lpszWhatHappened);
    else
        std::snprintf(szText, sizeof szText, "%s%s %s.", lpszNamedPrefix, lpszName, lpszWhatHappened);
    return CopyErrorText(szText, lpszError, nMaxError, pnHelpContext);
}

}  // namespace zoq::afx
