/*
 * Gives CDatFileException its runtime class and stores its cause.
 */
#include "files/DatFileException.h"

IMPLEMENT_DYNAMIC(CDatFileException, CException)

CDatFileException::CDatFileException(int nCause) : m_cause(nCause) {}
