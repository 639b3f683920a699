/*
 * Sets up the exception's run-time class and keeps the cause as given, unchecked.
 */
#include "vector/FVMException.h"

IMPLEMENT_DYNAMIC(CFVMException, CException)

CFVMException::CFVMException(int nCause) : m_cause(nCause) {}

CFVMException::~CFVMException() = default;
