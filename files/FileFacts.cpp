#include "files/FileFacts.h"

#include <algorithm>
#include <cstring>

#include "files/SphereHeader.h"
#include "files/WaveHeader.h"

namespace {

const WORD kFormatPcm = 1;
const WORD kFormatAlaw = 6;
const WORD kFormatUlaw = 7;

// A regular file's length, 0 for any other file, which has none.
uint64_t HeldLength(HMMIO hmmio)
{
    const int64_t nLength = mmioFileLength(hmmio);
    return nLength > 0 ? static_cast<uint64_t>(nLength) : 0;
}

uint64_t HeldAfter(uint64_t nLength, uint64_t nOffset)
{
    return nLength > nOffset ? nLength - nOffset : 0;
}

// Whether the samples' byte order is told: one byte needs none, a shorten
// stream decodes to little-endian samples, and a wider sample names its order.
bool OrderKnown(const SPHEREREADING& reading)
{
    const CString& strOrder = reading.fields.strByteFormat;
    return reading.fields.lBytesPerSample == 1 || reading.bShorten || reading.bBigEndian || strOrder == "01" ||
           strOrder == "012" || strOrder == "0123";
}

WORD TagOf(const SPHEREREADING& reading)
{
    switch (reading.nCoding) {
    case SPHERE_PCM: return OrderKnown(reading) ? kFormatPcm : 0;
    case SPHERE_ULAW: return kFormatUlaw;
    case SPHERE_ALAW: return kFormatAlaw;
    default: return 0;
    }
}

// A field the TIMIT reader needs that the header lacks or gives as no count:
// it would read another length, width or byte order than the file's.
int SphereFault(const CSphereHeader& header, bool bShorten)
{
    LONG lValue = 0;
    if (!header.GetLong("sample_count", &lValue) || lValue < 0)
        return HEADERFAULT_SAMPLE_COUNT;
    if (!header.GetLong("sample_n_bytes", &lValue))
        return HEADERFAULT_NO_SAMPLE_BYTES;
    const SPHEREFIELD* pByteFormat = header.Find("sample_byte_format");
    if (lValue == 2 && !bShorten && (pByteFormat == NULL || pByteFormat->strText.IsEmpty()))
        return HEADERFAULT_NO_BYTE_FORMAT;
    return HEADERFAULT_NONE;
}

}  // namespace

BOOL CFileFacts::ReadWave(const CString& strPath, ZOQFILEFACTS* pFacts)
{
    HMMIO hmmio = mmioOpen(const_cast<LPSTR>(static_cast<LPCTSTR>(strPath)), NULL, MMIO_ALLOCBUF | MMIO_READ);
    if (hmmio == NULL)
        return FALSE;
    const BOOL bRead = ReadWave(hmmio, pFacts);
    mmioClose(hmmio, 0);
    return bRead;
}

BOOL CFileFacts::ReadWave(HMMIO hmmio, ZOQFILEFACTS* pFacts)
{
    CWaveHeader header;
    if (!header.Read(hmmio))
        return FALSE;
    ReadWave(hmmio, header, pFacts);
    return TRUE;
}

void CFileFacts::ReadWave(HMMIO hmmio, const CWaveHeader& header, ZOQFILEFACTS* pFacts)
{
    ZOQFILEFACTS facts = *pFacts;
    ReadWave(header, &facts);
    facts.nBytesHeld = HeldAfter(HeldLength(hmmio), facts.nDataOffset);
    facts.bContradicts = header.LaterFormatDiffers(hmmio);
    *pFacts = facts;
}

void CFileFacts::ReadWave(const CWaveHeader& header, ZOQFILEFACTS* pFacts)
{
    const WAVEFORMATFIELDS& format = header.GetFormat();
    const DWORD dwBytesPerSample = header.GetBytesPerSample();
    pFacts->nFileType = FILETYPE_WAVE;
    pFacts->dwSampleRate = format.dwSampleRate;
    pFacts->dwBytesPerSample = dwBytesPerSample;
    pFacts->dwNumBytes = dwBytesPerSample != 0 ? header.GetDataChunk().cksize / dwBytesPerSample * dwBytesPerSample : 0;
    pFacts->wFormatTag = format.wCoding;
    pFacts->wChannels = format.wChannels;
    pFacts->dwAvgBytesPerSec = format.dwAvgBytesPerSec;
    pFacts->wBlockAlign = format.wBlockAlign;
    pFacts->wBitsPerSample = format.wBitsPerSample;
    pFacts->nDataOffset = header.GetDataChunk().dwDataOffset;
    pFacts->nDeclaredBytes = header.GetDataChunk().cksize;
    pFacts->nBytesHeld = pFacts->nDeclaredBytes;
    pFacts->bTimitLayout = TRUE;
    pFacts->bFieldsByName = FALSE;
    pFacts->bBigEndian = FALSE;
    pFacts->bShorten = FALSE;
    pFacts->bContradicts = FALSE;
    pFacts->nHeaderFault = HEADERFAULT_NONE;
    pFacts->szCoding[0] = '\0';
}

BOOL CFileFacts::ReadSphere(const CString& strPath, ZOQFILEFACTS* pFacts)
{
    HMMIO hmmio = mmioOpen(const_cast<LPSTR>(static_cast<LPCTSTR>(strPath)), NULL, MMIO_ALLOCBUF | MMIO_READ);
    if (hmmio == NULL)
        return FALSE;
    CSphereHeader header;
    const BOOL bRead = header.Read(hmmio);
    if (bRead)
        ReadSphere(header, HeldLength(hmmio), pFacts);
    mmioClose(hmmio, 0);
    return bRead;
}

void CFileFacts::ReadSphere(const CSphereHeader& header, uint64_t nFileLength, ZOQFILEFACTS* pFacts)
{
    // The values the TIMIT reader reads, as it reads them.
    const SPHEREREADING& reading = header.GetReading();
    const TIMITHEADER& fields = reading.fields;
    const LONG lSampleBytes = fields.lBytesPerSample;
    const LONG lChannels = fields.lChannelCount;
    const LONG lRate = fields.lSampleRate;
    const LONG lCount = fields.lSampleCount;
    // The samples start where the TIMIT reader starts them.
    const LONG lHeaderBytes = header.GetStatedSize();

    pFacts->nFileType = FILETYPE_TIMIT;
    pFacts->bTimitLayout = header.InTimitLayout();
    pFacts->bFieldsByName = reading.bByName;
    pFacts->bBigEndian = reading.bBigEndian && !reading.bShorten;
    pFacts->bShorten = reading.bShorten;
    pFacts->bContradicts = header.FindContradiction() != NULL;
    pFacts->nHeaderFault = SphereFault(header, reading.bShorten);
    pFacts->wFormatTag = TagOf(reading);
    pFacts->wChannels = static_cast<WORD>(lChannels > 0 && lChannels < 65536 ? lChannels : 0);
    pFacts->wBitsPerSample = static_cast<WORD>(lSampleBytes > 0 && lSampleBytes < 8192 ? 8 * lSampleBytes : 0);
    pFacts->wBlockAlign = static_cast<WORD>(pFacts->wChannels * (pFacts->wBitsPerSample / 8));
    pFacts->dwAvgBytesPerSec = static_cast<DWORD>(lRate > 0 ? static_cast<int64_t>(lRate) * pFacts->wBlockAlign : 0);
    pFacts->dwSampleRate = static_cast<DWORD>(lRate);
    pFacts->dwBytesPerSample = static_cast<DWORD>(lSampleBytes);
    pFacts->dwNumBytes = static_cast<DWORD>(lSampleBytes) * static_cast<DWORD>(lCount);
    pFacts->nDataOffset = lHeaderBytes > 0 ? static_cast<uint64_t>(lHeaderBytes) : 0;
    pFacts->nDeclaredBytes = lCount > 0 ? static_cast<uint64_t>(lCount) * pFacts->wBlockAlign : 0;
    // A compressed file's length says nothing of its samples: a stream that
    // holds fewer than the header says fails where it ends.
    pFacts->nBytesHeld = reading.bShorten ? pFacts->nDeclaredBytes : HeldAfter(nFileLength, pFacts->nDataOffset);
    const size_t nCoding =
        std::min<size_t>(static_cast<size_t>(reading.strCoding.GetLength()), sizeof pFacts->szCoding - 1);
    std::memcpy(pFacts->szCoding, static_cast<LPCTSTR>(reading.strCoding), nCoding);
    pFacts->szCoding[nCoding] = '\0';
}

int CFileFacts::TypeOf(const BYTE* pHead, UINT nBytes)
{
    if (pHead == nullptr || nBytes < 4)
        return 0;
    if (pHead[0] == 'R')
        return FILETYPE_WAVE;
    return pHead[0] == 'N' ? FILETYPE_TIMIT : 0;
}
