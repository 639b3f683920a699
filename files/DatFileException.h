// The token reader's exception: a cause code.
#pragma once

#include "afx/Exception.h"

class ZOQ_API CDatFileException : public CException {
    DECLARE_DYNAMIC(CDatFileException)
public:
    enum { alreadyOpen = 1, badOpenMode = 2, cannotOpen = 3, noMoreLines = 6, endOfData = 7, notOpen = 10 };

    explicit CDatFileException(int nCause);

    int m_cause;
};
