#include "files/TimitFile.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <cstdint>
#include <cstring>
#include <string>

#include "afx/Exception.h"
#include "afx/File.h"
#include "files/DatFile.h"
#include "files/FileFacts.h"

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

const UINT kMostHeaderText = 65536;

// Big-endian 16-bit samples ("10") become the little-endian ones the
// component reads; a last odd byte stays as it is.
void SwapPairs(char* pBuffer, LONG lBytes)
{
    for (LONG i = 0; i + 1 < lBytes; i += 2)
        std::swap(pBuffer[i], pBuffer[i + 1]);
}

// The header's text up to its end_head line (at most its stated size, at
// most 64 KiB), for the fields read by name.
std::string HeaderText(const CString& strPath, LONG lHeaderSize)
{
    const UINT nBytes = lHeaderSize > 0 && static_cast<UINT>(lHeaderSize) < kMostHeaderText
                            ? static_cast<UINT>(lHeaderSize)
                            : kMostHeaderText;
    std::string strText(nBytes, '\0');
    LONG lRead = -1;
    try {
        lRead = CFile::ReadAt(strPath, 0, &strText[0], nBytes);
    } catch (CException* e) {
        e->Delete();
    }
    strText.resize(lRead > 0 ? static_cast<size_t>(lRead) : 0);
    const size_t nEnd = strText.find("\nend_head");
    return nEnd == std::string::npos ? strText : strText.substr(0, nEnd + 1);
}

// The value of the field pszName, wherever it stands: "name -tag value", the
// value to the end of its line. "" where there is none.
CString FieldText(const std::string& strText, const char* pszName)
{
    const std::string strLine = std::string("\n") + pszName + " ";
    const size_t nAt = strText.find(strLine);
    if (nAt == std::string::npos)
        return CString();
    const size_t nTag = nAt + strLine.size();
    const size_t nValue = strText.find(' ', nTag);
    const size_t nLineEnd = std::min(strText.find('\n', nTag), strText.size());
    if (nValue == std::string::npos || nValue > nLineEnd)
        return CString();
    return CString(strText.substr(nValue + 1, nLineEnd - nValue - 1).c_str());
}

// A number field by name, saturated as the positional reading saturates; 0
// where there is none.
LONG FieldNumber(const std::string& strText, const char* pszName)
{
    const long long nValue = std::strtoll(FieldText(strText, pszName), nullptr, 10);
    return static_cast<LONG>(std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, nValue)));
}

// A header whose fields are not where TIMIT puts them, as sox and
// libsndfile write it, read by position would take its rate and sizes from
// other fields: every field is taken by its name instead.
void TakeFieldsByName(const std::string& strText, TIMITHEADER& header)
{
    header.strDatabaseId = FieldText(strText, "database_id");
    header.strDatabaseVersion = FieldText(strText, "database_version");
    header.strUtteranceId = FieldText(strText, "utterance_id");
    header.lChannelCount = FieldNumber(strText, "channel_count");
    header.lSampleCount = FieldNumber(strText, "sample_count");
    header.lSampleRate = FieldNumber(strText, "sample_rate");
    header.lSampleMin = FieldNumber(strText, "sample_min");
    header.lSampleMax = FieldNumber(strText, "sample_max");
    header.lBytesPerSample = FieldNumber(strText, "sample_n_bytes");
    header.strByteFormat = FieldText(strText, "sample_byte_format");
    header.lSigBits = FieldNumber(strText, "sample_sig_bits");
    const CString strMicrophone = FieldText(strText, "microphone");
    header.strMicrophone = strMicrophone.IsEmpty() ? CString("(unknown)") : strMicrophone;
}

// The stream after the header, read at the reader's position, which it moves on.
class CFileStream : public CShortenSource {
public:
    CFileStream(const CString& strPath, LONG& lPosition) : m_strPath(strPath), m_lPosition(lPosition) {}
    LONG ReadStream(BYTE* pBuffer, LONG nBytes) override
    {
        if (m_lPosition < 0 || m_lPosition > INT32_MAX - nBytes)
            return -1;
        LONG lRead = -1;
        try {
            lRead = CFile::ReadAt(m_strPath, m_lPosition, pBuffer, static_cast<UINT>(nBytes));
        } catch (CException* e) {
            e->Delete();
            return -1;
        }
        if (lRead > 0)
            m_lPosition += lRead;
        return lRead;
    }

private:
    const CString& m_strPath;
    LONG& m_lPosition;
};

}  // namespace

CTimitFile::CTimitFile()
    : m_lReadPos(0),
      m_bIsOpen(FALSE),
      m_dwLengthAtOpen(0),
      m_bReadFailed(FALSE),
      m_bShorten(FALSE),
      m_dwDecoded(0),
      m_bSwapBytes(FALSE),
      m_bByName(FALSE)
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
    m_strReadError.Empty();
    m_Shorten.Reset();
    m_dwDecoded = 0;
    const std::string strText = HeaderText(m_strPath, m_Header.lHeaderSize);
    ZOQFILEFACTS facts = {};
    m_bByName = CFileFacts::ReadSphere(m_strPath, &facts) && facts.bFieldsByName;
    if (m_bByName)
        TakeFieldsByName(strText, m_Header);
    // The corpus's order has no sample_coding: it is found by name in both layouts.
    m_bShorten = CShortenDecoder::IsShortenCoding(FieldText(strText, "sample_coding"));
    m_bSwapBytes = !m_bShorten && m_Header.lBytesPerSample == 2 && m_Header.strByteFormat == "10";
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
    m_strReadError.Empty();
    if (!m_bIsOpen || lBytes < 0 || m_lReadPos < 0 || m_lReadPos > INT32_MAX - lBytes)
        return -1;
    if (m_bShorten)
        return ReadShorten(pBuffer, lBytes);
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
    if (m_bSwapBytes)
        SwapPairs(pBuffer, lBytes);
    return lBytes;
}

// The next samples of the stream, decoded in pieces and handed out as
// little-endian bytes. A stream that ends before the header's sample_count,
// or cannot be decoded, is a failed read with its cause.
LONG CTimitFile::ReadShorten(char* pBuffer, LONG lBytes)
{
    CFileStream stream(m_strPath, m_lReadPos);
    short samples[1024];
    LONG lDone = 0;
    while (lDone + 2 <= lBytes) {
        const LONG lWanted = std::min<LONG>((lBytes - lDone) / 2, 1024);
        const LONG lGot = m_Shorten.Decode(stream, samples, lWanted);
        if (lGot < 0) {
            m_bReadFailed = TRUE;
            m_strReadError = m_Shorten.GetError();
            return -1;
        }
        for (LONG i = 0; i < lGot; ++i) {
            const auto nSample = static_cast<uint16_t>(samples[i]);
            pBuffer[lDone++] = static_cast<char>(nSample & 0xFF);
            pBuffer[lDone++] = static_cast<char>(nSample >> 8);
        }
        m_dwDecoded += static_cast<DWORD>(lGot);
        if (lGot < lWanted) {
            // The stream's end: the end of the samples, unless the header
            // promised more.
            if (m_dwDecoded < static_cast<DWORD>(m_Header.lSampleCount)) {
                m_bReadFailed = TRUE;
                m_strReadError = CString(("the shorten stream ends after " + std::to_string(m_dwDecoded) +
                                          " samples; the header says " + std::to_string(m_Header.lSampleCount))
                                             .c_str());
            }
            return -1;
        }
    }
    return lDone == lBytes ? lBytes : -1;
}

BOOL CTimitFile::Close()
{
    m_bIsOpen = FALSE;
    m_Shorten.Reset();
    return TRUE;
}
