#include "files/TimitFile.h"

#include <cstdint>

#include "afx/Exception.h"
#include "afx/File.h"

CTimitFile::CTimitFile() : m_lReadPos(0), m_Header(), m_bIsOpen(FALSE), m_dwLengthAtOpen(0), m_bReadFailed(FALSE) {}

CTimitFile::~CTimitFile() {}

BOOL CTimitFile::OpenRead(CString strPath, DWORD* pSampleRate, DWORD* pBytesPerSample, DWORD* pNumSamples)
{
    if (m_bIsOpen)
        return FALSE;
    m_strPath = strPath;
    if (!ReadHeader())
        return FALSE;
    if (!MeasureLength()) {
        m_Header = TIMITHEADER();
        return FALSE;
    }
    m_bReadFailed = FALSE;
    *pSampleRate = static_cast<DWORD>(m_Header.lSampleRate);
    *pBytesPerSample = static_cast<DWORD>(m_Header.lBytesPerSample);
    *pNumSamples = static_cast<DWORD>(m_Header.lSampleCount);
    m_bIsOpen = TRUE;
    return TRUE;
}

// Every header starts from the starting values, so nothing of an earlier
// file shows through a short or unreadable one.
BOOL CTimitFile::ReadHeader()
{
    if (!CSphereHeader::ReadByPosition(m_strPath, &m_Header))
        return FALSE;
    m_lReadPos = m_Header.lHeaderSize;
    return TRUE;
}

// The length, found by seeking to the end: a file that cannot be positioned
// fails here.
BOOL CTimitFile::MeasureLength()
{
    CFile file;
    if (!file.Open(m_strPath, CFile::modeRead, NULL))
        return FALSE;
    try {
        m_dwLengthAtOpen = file.SeekToEnd();
    } catch (CException* e) {
        e->Delete();
        file.Abort();
        return FALSE;
    }
    file.Abort();
    return TRUE;
}

LONG CTimitFile::ReadDataBytes(char* pBuffer, LONG lBytes)
{
    m_bReadFailed = FALSE;
    if (!m_bIsOpen || lBytes < 0 || m_lReadPos < 0 || m_lReadPos > INT32_MAX - lBytes)
        return -1;
    // Holds no file between blocks: one open, a read at the position, a close.
    LONG lRead = -1;
    try {
        lRead = CFile::ReadAt(m_strPath, m_lReadPos, pBuffer, static_cast<UINT>(lBytes));
    } catch (CException* e) {
        e->Delete();
        m_bReadFailed = TRUE;
        return -1;
    }
    if (lRead != lBytes) {
        // Gone since OpenRead, or short of what the file held then: cut
        // while it was read.
        m_bReadFailed = lRead < 0 || static_cast<int64_t>(m_lReadPos) + lBytes <= static_cast<int64_t>(m_dwLengthAtOpen);
        return -1;
    }
    m_lReadPos += lBytes;
    return lBytes;
}

BOOL CTimitFile::Close()
{
    m_bIsOpen = FALSE;
    return TRUE;
}
