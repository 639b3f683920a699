// The float vector's exception: a cause code and no message text.
#pragma once

#include "afx/Exception.h"

class ZOQ_API CFVMException : public CException {
    DECLARE_DYNAMIC(CFVMException)
public:
    enum { invalidSize = 6, alreadyAllocated = 10, allocFailed = 11 };

    explicit CFVMException(int nCause);
    ~CFVMException() override;

    int m_cause;
};
