#include "files/FileFacts.h"

#include <climits>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "afx/Exception.h"
#include "afx/File.h"
#include "files/ShortenDecoder.h"

namespace {

const WORD kFormatPcm = 1;
const WORD kFormatExtensible = 0xFFFE;
// A SPHERE header is a few lines; more than this is not one we read.
const UINT kMaxSphereHeader = 64 * 1024;
// The fields that TIMIT's reader takes by position, in its order.
const char* const kTimitFields[] = {"database_id",   "database_version", "utterance_id",      "channel_count",
                                    "sample_count",  "sample_rate",      "sample_min",        "sample_max",
                                    "sample_n_bytes", "sample_byte_format", "sample_sig_bits"};

WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
DWORD Dword(const BYTE* p) { return Word(p) | static_cast<DWORD>(Word(p + 2)) << 16; }

uint64_t FileLength(const CString& strPath)
{
    std::error_code error;
    const auto nLength = std::filesystem::file_size(static_cast<LPCTSTR>(strPath), error);
    return error ? 0 : static_cast<uint64_t>(nLength);
}

uint64_t HeldAfter(uint64_t nLength, uint64_t nOffset) { return nLength > nOffset ? nLength - nOffset : 0; }

void TakeFormat(const BYTE* pFormat, UINT nBytes, ZOQFILEFACTS* pFacts)
{
    pFacts->wFormatTag = Word(pFormat);
    pFacts->wChannels = Word(pFormat + 2);
    pFacts->dwAvgBytesPerSec = Dword(pFormat + 8);
    pFacts->wBlockAlign = Word(pFormat + 12);
    pFacts->wBitsPerSample = Word(pFormat + 14);
    // An extensible format names its coding by the first word of its sub-format.
    if (pFacts->wFormatTag == kFormatExtensible && nBytes >= 26 && Word(pFormat + 16) >= 10)
        pFacts->wFormatTag = Word(pFormat + 24);
}

// Walks the chunks after the RIFF header to the data chunk, keeping the
// format chunk on the way, as the WAVE reader's chunk search does.
BOOL WalkChunks(CFile& file, ZOQFILEFACTS* pFacts)
{
    BYTE abHead[12];
    if (file.Read(abHead, sizeof abHead) != sizeof abHead || std::memcmp(abHead, "RIFF", 4) != 0 ||
        std::memcmp(abHead + 8, "WAVE", 4) != 0)
        return FALSE;
    uint64_t nPos = sizeof abHead;
    bool bFormat = false;
    for (;;) {
        BYTE abChunk[8];
        if (nPos > static_cast<uint64_t>(INT_MAX) - 8)
            return FALSE;
        file.Seek(static_cast<LONG>(nPos), CFile::begin);
        if (file.Read(abChunk, sizeof abChunk) != sizeof abChunk)
            return FALSE;
        const DWORD dwSize = Dword(abChunk + 4);
        if (std::memcmp(abChunk, "fmt ", 4) == 0) {
            BYTE abFormat[40] = {};
            const UINT nWanted = dwSize < sizeof abFormat ? dwSize : sizeof abFormat;
            // As the WAVE reader, a 14-byte format without a sample width is taken (width 0).
            if (nWanted < 14 || file.Read(abFormat, nWanted) != nWanted)
                return FALSE;
            TakeFormat(abFormat, nWanted, pFacts);
            bFormat = true;
        } else if (std::memcmp(abChunk, "data", 4) == 0) {
            pFacts->nDataOffset = nPos + 8;
            pFacts->nDeclaredBytes = dwSize;
            return bFormat;
        }
        nPos += 8 + static_cast<uint64_t>(dwSize) + (dwSize & 1);
    }
}

// The header's text up to its end mark, or "" when the file cannot be read.
std::string HeaderText(const CString& strPath)
{
    CFile file;
    if (!file.Open(strPath, CFile::modeRead))
        return "";
    std::string strText(kMaxSphereHeader, '\0');
    strText.resize(file.Read(&strText[0], kMaxSphereHeader));
    file.Abort();
    const size_t nEnd = strText.find("\nend_head");
    return nEnd == std::string::npos ? strText : strText.substr(0, nEnd + 1);
}

long long ParseNumber(const std::string& strValue, long long nDefault)
{
    std::istringstream in(strValue);
    long long nValue = 0;
    return in >> nValue ? nValue : nDefault;
}

// The fields of a SPHERE header that tell how its samples are stored, found
// by name, and whether TIMIT's fields stand in TIMIT's order.
struct SphereHeader {
    std::string strHeaderBytes;
    std::string strChannels = "1";
    std::string strSampleBytes = "2";
    std::string strRate;
    std::string strCount;
    std::string strCoding;
    std::string strByteOrder;
    size_t nFields = 0;
    bool bTimitOrder = true;

    void Take(const std::string& strName, const std::string& strValue)
    {
        const size_t nTimitFields = sizeof kTimitFields / sizeof kTimitFields[0];
        if (nFields < nTimitFields && strName != kTimitFields[nFields])
            bTimitOrder = false;
        ++nFields;
        const struct {
            const char* pszName;
            std::string* pValue;
        } wanted[] = {{"channel_count", &strChannels}, {"sample_n_bytes", &strSampleBytes},
                      {"sample_rate", &strRate},       {"sample_count", &strCount},
                      {"sample_coding", &strCoding},   {"sample_byte_format", &strByteOrder}};
        for (const auto& field : wanted)
            if (strName == field.pszName)
                *field.pValue = strValue;
    }
    bool InTimitOrder() const { return bTimitOrder && nFields >= sizeof kTimitFields / sizeof kTimitFields[0]; }
    // Some field stands where TIMIT has another: read by position, the
    // header would give values of other fields.
    bool InAnotherOrder() const { return !bTimitOrder; }
};

// Line one names the header, line two gives its size, then one field a line:
// name, type, value.
bool ParseSphere(const std::string& strText, SphereHeader& header)
{
    std::istringstream in(strText);
    std::string strLine;
    if (!std::getline(in, strLine) || !std::getline(in, header.strHeaderBytes))
        return false;
    while (std::getline(in, strLine)) {
        std::istringstream line(strLine);
        std::string strName, strType, strValue;
        if (line >> strName >> strType) {
            line >> strValue;
            header.Take(strName, strValue);
        }
    }
    return true;
}

}  // namespace

BOOL CFileFacts::ReadWave(const CString& strPath, ZOQFILEFACTS* pFacts)
{
    CFile file;
    if (!file.Open(strPath, CFile::modeRead))
        return FALSE;
    BOOL bRead = FALSE;
    try {
        bRead = WalkChunks(file, pFacts);
    } catch (CException* e) {
        e->Delete();
    }
    file.Abort();
    if (bRead) {
        pFacts->bTimitLayout = TRUE;
        pFacts->bBigEndian = FALSE;
        pFacts->bShorten = FALSE;
        pFacts->bFieldsByName = FALSE;
        pFacts->nBytesHeld = HeldAfter(FileLength(strPath), pFacts->nDataOffset);
    }
    return bRead;
}

BOOL CFileFacts::ReadSphere(const CString& strPath, ZOQFILEFACTS* pFacts)
{
    SphereHeader header;
    try {
        if (!ParseSphere(HeaderText(strPath), header))
            return FALSE;
    } catch (CException* e) {
        e->Delete();
        return FALSE;
    }
    const long long nSampleBytes = ParseNumber(header.strSampleBytes, 2);
    const long long nChannels = ParseNumber(header.strChannels, 1);
    const long long nRate = ParseNumber(header.strRate, 0);
    const long long nCount = ParseNumber(header.strCount, 0);
    const long long nHeaderBytes = ParseNumber(header.strHeaderBytes, 1024);
    // Shorten samples reach the component decoded, as 16-bit little-endian PCM.
    const bool bShorten = CShortenDecoder::IsShortenCoding(header.strCoding.c_str()) == TRUE;
    const bool bPcm = header.strCoding.empty() || header.strCoding == "pcm" || bShorten;
    // The TIMIT reader swaps big-endian 16-bit samples as it reads them.
    const bool bBigSwapped = nSampleBytes == 2 && header.strByteOrder == "10";
    const bool bLittle = bShorten || bBigSwapped || header.strByteOrder == "01" ||
                         (nSampleBytes == 1 && header.strByteOrder != "10");

    pFacts->bTimitLayout = header.InTimitOrder();
    pFacts->bBigEndian = bBigSwapped && !bShorten;
    pFacts->bShorten = bShorten;
    pFacts->bFieldsByName = header.InAnotherOrder();
    pFacts->wFormatTag = bPcm && bLittle ? kFormatPcm : 0;
    pFacts->wChannels = static_cast<WORD>(nChannels > 0 && nChannels < 65536 ? nChannels : 0);
    pFacts->wBitsPerSample = static_cast<WORD>(nSampleBytes > 0 && nSampleBytes < 8192 ? 8 * nSampleBytes : 0);
    pFacts->wBlockAlign = static_cast<WORD>(pFacts->wChannels * (pFacts->wBitsPerSample / 8));
    pFacts->dwAvgBytesPerSec = static_cast<DWORD>(nRate > 0 ? nRate * pFacts->wBlockAlign : 0);
    pFacts->nDataOffset = nHeaderBytes > 0 ? static_cast<uint64_t>(nHeaderBytes) : 0;
    pFacts->nDeclaredBytes = nCount > 0 ? static_cast<uint64_t>(nCount) * pFacts->wBlockAlign : 0;
    // A compressed file's length says nothing of its samples: a stream that
    // holds fewer than the header says fails where it ends.
    pFacts->nBytesHeld = bShorten ? pFacts->nDeclaredBytes : HeldAfter(FileLength(strPath), pFacts->nDataOffset);
    return TRUE;
}
