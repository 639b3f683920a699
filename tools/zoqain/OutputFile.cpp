/*
 * Wraps an mmio handle whose non-NULL value means the file is still open and uncommitted, which is
 * what the destructor goes by.
 */
#include "OutputFile.h"

#include <climits>

#include "CommandError.h"

COutputFile::COutputFile(const std::string& strPath)
    : m_strPath(strPath),
      m_hmmio(mmioOpen(const_cast<LPSTR>(strPath.c_str()), NULL, MMIO_CREATE | MMIO_REPLACE | MMIO_WRITE))
{
    if (m_hmmio == NULL)
        Fail();
}

COutputFile::~COutputFile()
{
    if (m_hmmio != NULL)
        mmioClose(m_hmmio, 0);
}

void COutputFile::Write(const void* pBytes, size_t nBytes)
{
    const char* pNext = static_cast<const char*>(pBytes);
    while (nBytes > 0) {
        // mmioWrite takes a signed 32-bit length, so 3000000000 bytes go out as 2147483647 and
        // then 852516353.
        const LONG lPiece = static_cast<LONG>(nBytes < INT_MAX ? nBytes : INT_MAX);
        if (mmioWrite(m_hmmio, pNext, lPiece) != lPiece)
            Fail();
        pNext += lPiece;
        nBytes -= static_cast<size_t>(lPiece);
    }
}

void COutputFile::Commit()
{
    const bool bCommitted = mmioCommit(m_hmmio) == MMSYSERR_NOERROR;
    const bool bClosed = mmioClose(m_hmmio, 0) == MMSYSERR_NOERROR;
    // Cleared before Fail can throw, so that the destructor does not close the handle again.
    m_hmmio = NULL;
    if (!bCommitted || !bClosed)
        Fail();
}

void COutputFile::Fail() const
{
    throw CCommandError(CCommandError::ForFailedWrite(m_strPath));
}
