#include "files/TimitFile.h"

#include <cstdint>

#include "afx/Exception.h"
#include "afx/File.h"
#include "files/DatFile.h"

namespace {

// A header field: name and type tag, taken by position and not compared.
void SkipFieldLabel(CDatFile& dat)
{
    CString strIgnored;
    dat.ReadString(strIgnored, FALSE);
    dat.ReadString(strIgnored, FALSE);
}

void ReadStringField(CDatFile& dat, CString& strValue)
{
    SkipFieldLabel(dat);
    dat.ReadString(strValue, FALSE);
}

void ReadLongField(CDatFile& dat, LONG& lValue)
{
    SkipFieldLabel(dat);
    dat.ReadLong(&lValue);
}

void ResetHeader(TIMITHEADER& header)
{
    header.strHeaderId.Empty();
    header.lHeaderSize = 0;
    header.strDatabaseId.Empty();
    header.strDatabaseVersion.Empty();
    header.strUtteranceId.Empty();
    header.lChannelCount = 0;
    header.lSampleCount = 0;
    header.lSampleRate = 0;
    header.lSampleMin = 0;
    header.lSampleMax = 0;
    header.lBytesPerSample = 0;
    header.strByteFormat.Empty();
    header.lSigBits = 0;
    header.strMicrophone.Empty();
}

}  // namespace

CTimitFile::CTimitFile() : m_lReadPos(0), m_bIsOpen(FALSE), m_dwLengthAtOpen(0), m_bReadFailed(FALSE)
{
    ResetHeader(m_Header);
}

CTimitFile::~CTimitFile() {}

BOOL CTimitFile::OpenRead(CString strPath, DWORD* pSampleRate, DWORD* pBytesPerSample, DWORD* pNumSamples)
{
    if (m_bIsOpen)
        return FALSE;
    m_strPath = strPath;
    if (!ReadHeader())
        return FALSE;
    if (!MeasureLength()) {
        ResetHeader(m_Header);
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
    ResetHeader(m_Header);
    CDatFile dat(FALSE);
    try {
        if (!dat.Open(m_strPath, DATFILE_TEXT))
            return FALSE;
        dat.ReadString(m_Header.strHeaderId, FALSE);
        dat.ReadLong(&m_Header.lHeaderSize);
        ReadStringField(dat, m_Header.strDatabaseId);
        ReadStringField(dat, m_Header.strDatabaseVersion);
        ReadStringField(dat, m_Header.strUtteranceId);
        ReadLongField(dat, m_Header.lChannelCount);
        ReadLongField(dat, m_Header.lSampleCount);
        ReadLongField(dat, m_Header.lSampleRate);
        ReadLongField(dat, m_Header.lSampleMin);
        ReadLongField(dat, m_Header.lSampleMax);
        ReadLongField(dat, m_Header.lBytesPerSample);
        ReadStringField(dat, m_Header.strByteFormat);
        ReadLongField(dat, m_Header.lSigBits);
        if (m_Header.strHeaderId == "NIST_1A_mic")
            ReadStringField(dat, m_Header.strMicrophone);
        else
            m_Header.strMicrophone = "(unknown)";
        dat.Close();
    } catch (CException* e) {
        e->Delete();
        dat.Close();
        return FALSE;
    }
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
