#include "files/FileFacts.h"

#include "files/ShortenDecoder.h"
#include "files/SphereHeader.h"
#include "win/RiffWave.h"

namespace {

const WORD kFormatPcm = 1;
const WORD kFormatALaw = 6;
const WORD kFormatMuLaw = 7;
const WORD kFormatExtensible = 0xFFFE;
// The fields in use lie in the first 14 bytes of a format; the sub-format of
// an extensible one in the first 26.
const DWORD kMinFormatBytes = 14;
const DWORD kReadFormatBytes = 40;

WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
DWORD Dword(const BYTE* p) { return Word(p) | static_cast<DWORD>(Word(p + 2)) << 16; }

// A regular file's length, 0 for any other file, which has none.
uint64_t HeldLength(HMMIO hmmio)
{
    const int64_t nLength = mmioFileLength(hmmio);
    return nLength > 0 ? static_cast<uint64_t>(nLength) : 0;
}

uint64_t HeldAfter(uint64_t nLength, uint64_t nOffset) { return nLength > nOffset ? nLength - nOffset : 0; }

// The fields of a format, as the WAVE reader and the facts use them.
struct Format {
    WORD wTag = 0;
    WORD wChannels = 0;
    DWORD dwRate = 0;
    DWORD dwAvgBytesPerSec = 0;
    WORD wBlockAlign = 0;
    WORD wBits = 0;

    bool operator!=(const Format& other) const
    {
        return wTag != other.wTag || wChannels != other.wChannels || dwRate != other.dwRate ||
               dwAvgBytesPerSec != other.dwAvgBytesPerSec || wBlockAlign != other.wBlockAlign || wBits != other.wBits;
    }
};

// The format chunk the position stands in: FALSE when it is shorter than the
// fields in use or the file does not hold it whole, as the WAVE reader refuses it.
bool ReadFormat(HMMIO hmmio, const MMCKINFO& ck, Format& format)
{
    if (ck.cksize < kMinFormatBytes || !riffWaveHoldsBytes(hmmio, ck.dwDataOffset, ck.cksize))
        return false;
    BYTE ab[kReadFormatBytes] = {};
    const LONG lWanted = static_cast<LONG>(ck.cksize < kReadFormatBytes ? ck.cksize : kReadFormatBytes);
    if (mmioRead(hmmio, reinterpret_cast<HPSTR>(ab), lWanted) != lWanted)
        return false;
    format.wTag = Word(ab);
    format.wChannels = Word(ab + 2);
    format.dwRate = Dword(ab + 4);
    format.dwAvgBytesPerSec = Dword(ab + 8);
    format.wBlockAlign = Word(ab + 12);
    // As the WAVE reader, a 14-byte format without a sample width is taken (width 0).
    format.wBits = Word(ab + 14);
    // An extensible format names its coding by the first word of its sub-format.
    if (format.wTag == kFormatExtensible && lWanted >= 26 && Word(ab + 16) >= 10)
        format.wTag = Word(ab + 24);
    return true;
}

// Whether a format chunk inside the RIFF chunk after the first one says
// otherwise than it does; the position may be anywhere afterwards.
bool LaterFormatDiffers(HMMIO hmmio, const MMCKINFO& ckRiff, const MMCKINFO& ckFirst, const Format& first)
{
    if (!riffWaveSkip(hmmio, &ckFirst))
        return false;
    MMCKINFO ck;
    while (riffWaveDescendFormat(hmmio, &ck, &ckRiff) == MMSYSERR_NOERROR) {
        Format later;
        // One that cannot be read says nothing, and contradicts nothing.
        if (ReadFormat(hmmio, ck, later) && later != first)
            return true;
        if (!riffWaveSkip(hmmio, &ck))
            return false;
    }
    return false;
}

// The chunks the WAVE reader reads, in its order, with its refusals.
bool WalkChunks(HMMIO hmmio, ZOQFILEFACTS* pFacts)
{
    MMCKINFO ckRiff, ckFormat, ckData;
    Format format;
    if (riffWaveDescendRiff(hmmio, &ckRiff) != MMSYSERR_NOERROR ||
        riffWaveDescendFormat(hmmio, &ckFormat, &ckRiff) != MMSYSERR_NOERROR || !ReadFormat(hmmio, ckFormat, format) ||
        format.wChannels == 0)
        return false;
    // As the WAVE reader, whose ascent past the format may fail without harm.
    riffWaveSkip(hmmio, &ckFormat);
    // An empty data chunk is a file of no samples, as every writer makes one.
    if (riffWaveDescendData(hmmio, &ckData, &ckRiff) != MMSYSERR_NOERROR)
        return false;
    const DWORD dwBytesPerSample = format.wBlockAlign / format.wChannels;
    pFacts->dwSampleRate = format.dwRate;
    pFacts->dwBytesPerSample = dwBytesPerSample;
    pFacts->dwNumBytes = dwBytesPerSample != 0 ? ckData.cksize / dwBytesPerSample * dwBytesPerSample : 0;
    pFacts->wFormatTag = format.wTag;
    pFacts->wChannels = format.wChannels;
    pFacts->dwAvgBytesPerSec = format.dwAvgBytesPerSec;
    pFacts->wBlockAlign = format.wBlockAlign;
    pFacts->wBitsPerSample = format.wBits;
    pFacts->nDataOffset = ckData.dwDataOffset;
    pFacts->nDeclaredBytes = ckData.cksize;
    pFacts->bContradicts = LaterFormatDiffers(hmmio, ckRiff, ckFormat, format);
    return true;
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
    if (lValue == 2 && !bShorten && header.GetText("sample_byte_format").IsEmpty())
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
    ZOQFILEFACTS facts = *pFacts;
    if (mmioSeek(hmmio, 0, SEEK_SET) != 0 || !WalkChunks(hmmio, &facts))
        return FALSE;
    facts.bTimitLayout = TRUE;
    facts.bFieldsByName = FALSE;
    facts.bBigEndian = FALSE;
    facts.bShorten = FALSE;
    facts.nHeaderFault = HEADERFAULT_NONE;
    facts.nBytesHeld = HeldAfter(HeldLength(hmmio), facts.nDataOffset);
    *pFacts = facts;
    return TRUE;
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
    LONG lSampleBytes = 2, lChannels = 1, lRate = 0, lCount = 0;
    CString strByteOrder;
    if (header.InTimitLayout()) {
        // The values the TIMIT reader reads, which are the named ones.
        const TIMITHEADER& timit = header.GetTimitFields();
        lSampleBytes = timit.lBytesPerSample;
        lChannels = timit.lChannelCount;
        lRate = timit.lSampleRate;
        lCount = timit.lSampleCount;
        strByteOrder = timit.strByteFormat;
    } else {
        header.GetLong("sample_n_bytes", &lSampleBytes);
        header.GetLong("channel_count", &lChannels);
        header.GetLong("sample_rate", &lRate);
        header.GetLong("sample_count", &lCount);
        strByteOrder = header.GetText("sample_byte_format");
    }
    // The samples start where the TIMIT reader starts them.
    const LONG lHeaderBytes = header.GetStatedSize();
    // Shorten samples reach the component decoded, as 16-bit little-endian
    // PCM; any other coding than those two is not PCM.
    bool bPcm = true, bShorten = false;
    WORD wLawTag = 0;
    for (int i = 0; i < header.GetFieldCount(); ++i) {
        const SPHEREFIELD& field = header.GetField(i);
        if (field.strName != "sample_coding")
            continue;
        const bool bFieldShorten = CShortenDecoder::IsShortenCoding(field.strText) == TRUE;
        bShorten = bShorten || bFieldShorten;
        bPcm = bPcm && (bFieldShorten || field.strText == "pcm");
        if (field.strText == "ulaw" || field.strText == "mu-law")
            wLawTag = kFormatMuLaw;
        else if (field.strText == "alaw")
            wLawTag = kFormatALaw;
    }
    // The TIMIT reader swaps big-endian 16-bit samples as it reads them.
    const bool bBigSwapped = lSampleBytes == 2 && strByteOrder == "10";
    const bool bLittle = bShorten || bBigSwapped || strByteOrder == "01" || (lSampleBytes == 1 && strByteOrder != "10");
    // Samples of another width are named by it, whatever their byte order.
    const bool bOtherWidth = lSampleBytes != 2 && lSampleBytes > 0;

    pFacts->bTimitLayout = header.InTimitLayout();
    pFacts->bFieldsByName = header.InAnotherOrder();
    pFacts->bBigEndian = bBigSwapped && !bShorten;
    pFacts->bShorten = bShorten;
    pFacts->bContradicts = header.FindContradiction() != NULL;
    pFacts->wFormatTag = bPcm && (bLittle || bOtherWidth) ? kFormatPcm : wLawTag;
    pFacts->nHeaderFault = SphereFault(header, bShorten);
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
    pFacts->nBytesHeld = bShorten ? pFacts->nDeclaredBytes : HeldAfter(nFileLength, pFacts->nDataOffset);
}

int CFileFacts::TypeOf(const BYTE* pHead, UINT nBytes)
{
    if (pHead == nullptr || nBytes < 4)
        return 0;
    if (pHead[0] == 'R')
        return FILETYPE_WAVE;
    return pHead[0] == 'N' ? FILETYPE_TIMIT : 0;
}
