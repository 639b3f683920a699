/// \file
/// The float vector's exception: a cause code and no message text.
#pragma once

#include "afx/Exception.h"

/// Thrown by CFloatVector; the catcher deletes it with Delete().
class ZOQ_API CFVMException : public CException {
    DECLARE_DYNAMIC(CFVMException)
public:
    /// The causes: a size below 1, a vector already sized, storage not to be had.
    enum { invalidSize = 6, alreadyAllocated = 10, allocFailed = 11 };

    /// An exception of cause nCause.
    explicit CFVMException(int nCause);
    /// Frees the exception.
    ~CFVMException() override;

    int m_cause;  ///< One of the causes above.
};
