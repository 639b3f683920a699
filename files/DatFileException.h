/// \file
/// The token reader's exception: a cause code.
#pragma once

#include "afx/Exception.h"

/// Thrown by a CDatFile made to throw; the catcher deletes it with Delete().
class ZOQ_API CDatFileException : public CException {
    DECLARE_DYNAMIC(CDatFileException)
public:
    /// The causes: open twice, unknown mode, file not opened, no line left, data ended, not open.
    enum { alreadyOpen = 1, badOpenMode = 2, cannotOpen = 3, noMoreLines = 6, endOfData = 7, notOpen = 10 };

    /// An exception of cause nCause.
    explicit CDatFileException(int nCause);

    int m_cause;  ///< One of the causes above.
};
