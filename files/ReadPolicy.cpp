#include "files/ReadPolicy.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cstring>

#include "files/SampleDecoder.h"
#include "files/SphereHeader.h"
#include "win/Mmio.h"
#include "win/RiffWave.h"

namespace {

const WORD kPcm = 1;
// A WAVE file written as a stream states no length (all ones); the component
// reads it to its end.
const uint64_t kStreamedLength = 0xFFFFFFFFu;

const char* TagName(WORD wTag)
{
    switch (wTag) {
    case 2: return "MS ADPCM";
    case 3: return "IEEE float";
    case 6: return "A-law";
    case 7: return "u-law";
    case 0x11: return "IMA ADPCM";
    case 0x31: return "GSM 6.10";
    case 0x55: return "MPEG layer 3";
    case 0x101: return "IBM u-law";
    case 0x102: return "IBM A-law";
    default: return nullptr;
    }
}

CString HeaderFaultCause(int nFault)
{
    switch (nFault) {
    case HEADERFAULT_SAMPLE_COUNT: return "a SPHERE header whose sample_count is missing, negative or not a number";
    case HEADERFAULT_NO_SAMPLE_BYTES: return "a SPHERE header without sample_n_bytes";
    case HEADERFAULT_NO_BYTE_FORMAT: return "a SPHERE header of 2-byte samples without sample_byte_format";
    default: return "a SPHERE header the TIMIT reader cannot read";
    }
}

CString Number(uint64_t n)
{
    char szNumber[24];
    const std::to_chars_result end = std::to_chars(szNumber, szNumber + sizeof szNumber, n);
    return CString(szNumber, static_cast<int>(end.ptr - szNumber));
}

// "16-bit PCM", made in place: the coding of most files.
CString Width(WORD wBits)
{
    const char kSuffix[] = "-bit PCM";
    char szWidth[8 + sizeof kSuffix];
    char* pEnd = std::to_chars(szWidth, szWidth + 8, wBits).ptr;
    std::memcpy(pEnd, kSuffix, sizeof kSuffix);
    return CString(szWidth, static_cast<int>(pEnd - szWidth) + static_cast<int>(sizeof kSuffix) - 1);
}

// Appends pszWay to a list of ways said with commas.
void AddWay(CString& strWays, LPCTSTR pszWay)
{
    if (!strWays.IsEmpty())
        strWays += ", ";
    strWays += pszWay;
}

// The longest name the component's files take.
const int kMaxPathChars = 259;

// Empty when the name fits: 259 characters pass, 260 do not.
CString LengthCause(const CString& strPath)
{
    CString str;
    if (strPath.GetLength() > kMaxPathChars)
        str.Format("a name of %d characters; the component takes at most %d", strPath.GetLength(), kMaxPathChars);
    return str;
}

// Why the TIMIT reader refuses a SPHERE header it reads, in the header's own terms.
CString SphereCause(HMMIO hmmio)
{
    CSphereHeader header;
    if (!header.Read(hmmio))
        return "a SPHERE header the TIMIT reader cannot read";
    CString str;
    switch (header.GetFault()) {
    case SPHERE_SIZE_NOT_NUMBER:
        str.Format("a SPHERE header whose size field (\"%s\") is not a number",
                   static_cast<LPCTSTR>(header.GetSizeText()));
        break;
    case SPHERE_SIZE_NOT_1024:
        str.Format("a SPHERE header whose size (%ld) is not a positive multiple of 1024",
                   static_cast<long>(header.GetStatedSize()));
        break;
    case SPHERE_SIZE_BELOW_TEXT:
        str.Format("a SPHERE header whose size (%ld) is smaller than its own text (%u bytes)",
                   static_cast<long>(header.GetStatedSize()), header.GetTextBytes());
        break;
    case SPHERE_VALUE_NOT_OF_TYPE:
        str.Format("a SPHERE header whose field %s (\"%s\") cannot be read as its type %s",
                   static_cast<LPCTSTR>(header.FindBadValue()->strName),
                   static_cast<LPCTSTR>(header.FindBadValue()->strText),
                   static_cast<LPCTSTR>(header.FindBadValue()->strTag));
        break;
    default: str = "a SPHERE header the TIMIT reader cannot read"; break;
    }
    return str;
}

// The cause of a path that does not open, with its error number.
struct PathCause {
    CString strCause;
    int nError = 0;
};

// The system's cause of a failed call here, with its error number.
PathCause SystemCause(int nError)
{
    PathCause cause;
    cause.nError = nError != 0 ? nError : EIO;
    cause.strCause = std::strerror(cause.nError);
    return cause;
}

// Why the WAVE reader refuses a RIFF header: a data chunk that stands before
// the format chunk, with none after it, or no readable format and data chunk.
CString RiffCause(HMMIO hmmio)
{
    MMCKINFO ckRiff, ckData, ckFormat;
    const bool bDataFirst = mmioSeek(hmmio, 0, SEEK_SET) == 0 &&
                            riffWaveDescendRiff(hmmio, &ckRiff) == MMSYSERR_NOERROR &&
                            riffWaveDescendData(hmmio, &ckData, &ckRiff) == MMSYSERR_NOERROR &&
                            mmioSeek(hmmio, static_cast<LONG>(ckRiff.dwDataOffset + 4), SEEK_SET) != -1 &&
                            riffWaveDescendFormat(hmmio, &ckFormat, &ckRiff) == MMSYSERR_NOERROR &&
                            ckFormat.dwDataOffset > ckData.dwDataOffset;
    return bDataFirst ? "a data chunk before the format chunk"
                      : "a RIFF header without a readable format and data chunk";
}

// The containers of WAVE audio that are not RIFF WAVE, by their first bytes:
// the 64-bit RF64 and Wave64 and the big-endian RIFX.
const char* OtherContainer(const BYTE* pHead, LONG nRead)
{
    const struct {
        const char* pszMagic;
        const char* pszName;
    } containers[] = {{"RF64", "an RF64 file"}, {"RIFX", "a big-endian RIFX file"}, {"riff", "a Wave64 file"}};
    for (const auto& container : containers)
        if (nRead == 4 && std::memcmp(pHead, container.pszMagic, 4) == 0)
            return container.pszName;
    return nullptr;
}

// Why a file that opens is not read: by its first bytes, taken as the
// component takes them (CFileFacts::TypeOf), so that both name one type.
PathCause ExamineHead(HMMIO hmmio)
{
    PathCause cause;
    // A pipe's reads would take what its writer meant for the component.
    if (!mmioCanPosition(hmmio)) {
        cause.strCause = "a pipe, which cannot be positioned";
        cause.nError = ESPIPE;
        return cause;
    }
    BYTE abHead[4] = {};
    const LONG nRead = mmioRead(hmmio, reinterpret_cast<HPSTR>(abHead), sizeof abHead);
    if (nRead < 0)
        return SystemCause(mmioGetLastError());
    if (const char* pszContainer = OtherContainer(abHead, nRead)) {
        cause.strCause = pszContainer;
        return cause;
    }
    switch (CFileFacts::TypeOf(abHead, static_cast<UINT>(nRead))) {
    case FILETYPE_WAVE:
        cause.strCause = std::memcmp(abHead, "RIFF", 4) == 0
                             ? RiffCause(hmmio)
                             : CString("no RIFF header, though its first byte is a WAVE file's");
        break;
    case FILETYPE_TIMIT: cause.strCause = SphereCause(hmmio); break;
    default: cause.strCause = nRead == 0 ? "empty file" : "not a WAVE or TIMIT file"; break;
    }
    return cause;
}

PathCause ExamineInput(const CString& strPath)
{
    PathCause cause;
    cause.strCause = LengthCause(strPath);
    if (!cause.strCause.IsEmpty()) {
        cause.nError = ENAMETOOLONG;
        return cause;
    }
    // The open does not wait for a pipe's writer.
    HMMIO hmmio = mmioOpen(const_cast<LPSTR>(static_cast<LPCTSTR>(strPath)), NULL, MMIO_READ);
    if (hmmio == NULL)
        return SystemCause(mmioGetLastError());
    cause = ExamineHead(hmmio);
    mmioClose(hmmio, 0);
    return cause;
}

// A file's length, 0 where it has none (a pipe, a device) or cannot be told.
uint64_t FileBytes(const CString& strPath)
{
    // The open does not wait for a pipe's writer.
    HMMIO hmmio = mmioOpen(const_cast<LPSTR>(static_cast<LPCTSTR>(strPath)), NULL, MMIO_READ);
    if (hmmio == NULL)
        return 0;
    const int64_t nLength = mmioFileLength(hmmio);
    mmioClose(hmmio, 0);
    return nLength > 0 ? static_cast<uint64_t>(nLength) : 0;
}

}  // namespace

CReadPolicy::CReadPolicy(const ZOQFILEFACTS& facts, int nChannel) : m_facts(facts), m_nChannel(nChannel) {}

CString CReadPolicy::Encoding() const
{
    if (m_facts.wFormatTag == kPcm)
        return Width(m_facts.wBitsPerSample);
    CString str;
    const SAMPLECODING nCoding = CSampleDecoder::CodingOf(m_facts);
    if (nCoding != CODING_NONE)
        str = CSampleDecoder::NameOf(nCoding);
    else if (m_facts.nFileType == FILETYPE_TIMIT && m_facts.szCoding[0] != '\0' &&
             std::strcmp(m_facts.szCoding, "pcm") != 0)
        str.Format("sample_coding %s", m_facts.szCoding);
    else if (m_facts.nFileType == FILETYPE_TIMIT && TagName(m_facts.wFormatTag) == nullptr)
        str = "not little-endian PCM";
    else if (const char* pszName = TagName(m_facts.wFormatTag))
        str = pszName;
    else
        str.Format("format 0x%04X", m_facts.wFormatTag);
    return str;
}

CString CReadPolicy::Refusal() const
{
    CString str;
    // In TIMIT's order but short of its fields, or with a value the reader
    // splits: read by position, the fields would slip. A header in another
    // order is read by name.
    if (m_facts.nFileType == FILETYPE_TIMIT && !m_facts.bTimitLayout && !m_facts.bFieldsByName)
        str = "a SPHERE header whose fields do not all stand where TIMIT puts them";
    else if (m_facts.bContradicts)
        str = m_facts.nFileType == FILETYPE_TIMIT
                  ? "a header that contradicts itself: a field given twice with different values"
                  : "a header that contradicts itself: a second format chunk says otherwise than the first";
    else if (m_facts.nHeaderFault != HEADERFAULT_NONE)
        str = HeaderFaultCause(m_facts.nHeaderFault);
    else if (m_nChannel != 0 && (m_nChannel < 0 || m_nChannel > m_facts.wChannels))
        str.Format("no channel %d; the file has %u", m_nChannel, m_facts.wChannels);
    else if (m_facts.wChannels == 0)
        str = "0 channels";
    else if (m_facts.wChannels != 1 && m_nChannel == 0)
        str.Format("%u channels; choose one with --channel N (Python: channel=N)", m_facts.wChannels);
    else if (FrameContradicts())
        str.Format("a header that contradicts itself: a frame of %u bytes is not one %u-bit sample",
                   m_facts.wBlockAlign, m_facts.wBitsPerSample);
    else if (CSampleDecoder::CodingOf(m_facts) == CODING_NONE && m_facts.bShorten)
        str.Format("shorten-compressed samples of %u channels of %u bits, which are not read", m_facts.wChannels,
                   m_facts.wBitsPerSample);
    else if (CSampleDecoder::CodingOf(m_facts) == CODING_NONE)
        str = Encoding() + ", not a coding that is read";
    return str;
}

// Whether the samples reach the component decoded rather than as stored: one
// channel of several, or another coding than 16-bit PCM.
bool CReadPolicy::Decoded() const
{
    const SAMPLECODING nCoding = CSampleDecoder::CodingOf(m_facts);
    return nCoding != CODING_NONE && (nCoding != CODING_PCM_S16 || m_facts.wChannels != 1);
}

CString CReadPolicy::StoredRefusal(int nChannel) const
{
    CString str;
    if (m_facts.wBitsPerSample > 16)
        str = Encoding() + ", more than 16 bits a sample, which 16-bit samples would cut; convert reads it on the "
                           "16-bit scale";
    else
        str = CReadPolicy(m_facts, nChannel).Refusal();
    return str;
}

// A WAVE PCM frame other than its channels' samples, each in whole bytes.
bool CReadPolicy::FrameContradicts() const
{
    const unsigned nSampleBytes = (m_facts.wBitsPerSample + 7u) / 8u;
    return m_facts.nFileType == FILETYPE_WAVE && m_facts.wFormatTag == kPcm && m_facts.wBitsPerSample != 0 &&
           m_facts.wBlockAlign != m_facts.wChannels * nSampleBytes;
}

// 16-bit samples, or fewer valid bits held in 16-bit words, which read as 16-bit.
bool CReadPolicy::Streamed() const
{
    // The file type is part of the test, so a SPHERE header that happens to state this length is
    // taken at its word.
    return m_facts.nFileType == FILETYPE_WAVE && m_facts.nDeclaredBytes == kStreamedLength;
}

// The sample bytes that are both stated and held (all held of a streamed file).
uint64_t CReadPolicy::HeldOfStated() const
{
    // With 1000 bytes stated, a file holding 600 gives 600 and one holding 1200 gives 1000, so
    // whatever follows the samples is not counted.
    return Streamed() || m_facts.nBytesHeld < m_facts.nDeclaredBytes ? m_facts.nBytesHeld : m_facts.nDeclaredBytes;
}

uint64_t CReadPolicy::ReadableBytes() const
{
    // A decoded file gives two bytes for each whole frame.
    const bool bDecoded = Decoded();
    uint64_t nBytes = bDecoded ? HeldOfStated() / m_facts.wBlockAlign * 2 : HeldOfStated();
    nBytes = nBytes > static_cast<uint64_t>(INT_MAX) ? static_cast<uint64_t>(INT_MAX) : nBytes;
    // A cut file's last part of a frame is no sample.
    const WORD wFrameBytes = bDecoded ? 2 : m_facts.wBlockAlign;
    return wFrameBytes != 0 ? nBytes - nBytes % wFrameBytes : nBytes;
}

uint64_t CReadPolicy::RoomBytes(const CString& strPath) const
{
    const uint64_t nReadable = ReadableBytes();
    if (!m_facts.bShorten)
        return nReadable;
    const uint64_t nFileBytes = FileBytes(strPath);
    return nFileBytes == 0 || nFileBytes >= nReadable / kShortenRoom ? nReadable : nFileBytes * kShortenRoom;
}

uint64_t CReadPolicy::Frames() const
{
    // A decoded file's readable bytes are two for each frame already.
    if (Decoded())
        return ReadableBytes() / 2;
    return m_facts.wBlockAlign != 0 ? ReadableBytes() / m_facts.wBlockAlign : 0;
}

double CReadPolicy::Seconds() const
{
    // PCM's frames say its length, whatever byte rate the header claims; a
    // compressed format's frame is a block of many samples, which only the
    // byte rate measures.
    const bool bFrames =
        m_facts.wFormatTag == kPcm || m_facts.nFileType == FILETYPE_TIMIT || m_facts.dwAvgBytesPerSec == 0;
    const double dPerSecond =
        bFrames ? static_cast<double>(m_facts.dwSampleRate) * m_facts.wBlockAlign : m_facts.dwAvgBytesPerSec;
    const uint64_t nBytes =
        bFrames && m_facts.wBlockAlign != 0 ? HeldOfStated() - HeldOfStated() % m_facts.wBlockAlign : HeldOfStated();
    return dPerSecond > 0 ? nBytes / dPerSecond : 0;
}

CString CReadPolicy::Shortfall() const
{
    // Truncation is tested first and hides the size limit when both apply. A streamed file is
    // exempt, as its stated length is only a marker.
    if (!Streamed() && m_facts.nBytesHeld < m_facts.nDeclaredBytes)
        return "truncated: the header says " + Number(m_facts.nDeclaredBytes) + " data bytes, the file holds " +
               Number(m_facts.nBytesHeld);
    if (HeldOfStated() > static_cast<uint64_t>(INT_MAX))
        return "the file holds " + Number(HeldOfStated()) + " data bytes, the component counts at most " +
               Number(INT_MAX);
    return CString();
}

CString CReadPolicy::Warning() const
{
    const CString strShortfall = Shortfall();
    if (!strShortfall.IsEmpty())
        return strShortfall + "; reading " + Number(ReadableBytes()) + " bytes";
    // Fewer than two bytes do not make one 16-bit sample.
    if (ReadableBytes() < 2)
        return "no sample data";
    return CString();
}

CString CReadPolicy::Reading() const
{
    const bool bSphere = m_facts.nFileType == FILETYPE_TIMIT;
    const SAMPLECODING nCoding = CSampleDecoder::CodingOf(m_facts);
    CString strCoding, strChannel;
    if (CSampleDecoder::IsWider(nCoding))
        strCoding = CString(CSampleDecoder::NameOf(nCoding)) + ", read on the 16-bit scale";
    else if (nCoding == CODING_ULAW || nCoding == CODING_ALAW)
        strCoding = CString(CSampleDecoder::NameOf(nCoding)) + ", expanded to 16-bit";
    else if (nCoding == CODING_PCM_U8 || nCoding == CODING_PCM_S8)
        strCoding = "8-bit PCM, scaled to 16-bit";
    if (m_nChannel > 0 && m_nChannel <= m_facts.wChannels && m_facts.wChannels > 1)
        strChannel.Format("channel %d of %u", m_nChannel, m_facts.wChannels);
    // Built only of the ways that apply: most files are read as they are.
    CString strReading;
    if (bSphere && m_facts.bFieldsByName)
        AddWay(strReading, "fields read by name");
    if (bSphere && m_facts.bBigEndian)
        AddWay(strReading, "big-endian, swapped");
    if (bSphere && m_facts.bShorten)
        AddWay(strReading, "shorten, decoded");
    if (!strCoding.IsEmpty())
        AddWay(strReading, strCoding);
    if (!strChannel.IsEmpty())
        AddWay(strReading, strChannel);
    return strReading;
}

CString CReadPolicy::Note() const
{
    CString strNote = Reading();
    const CString strRefusal = Refusal();
    // The CString around the literal is needed, because two character pointers cannot be added.
    if (!strRefusal.IsEmpty())
        strNote += (strNote.IsEmpty() ? "" : "; ") + CString("refused: ") + strRefusal;
    const CString strShortfall = Shortfall();
    if (!strShortfall.IsEmpty())
        strNote += (strNote.IsEmpty() ? "" : "; ") + strShortfall;
    return strNote;
}

CString CReadPolicy::BlockCause(DWORD dwBufferTime, DWORD dwSampleRate, const CString& strPath) const
{
    const double dBlockBytes = 2.0 * dwBufferTime * static_cast<double>(dwSampleRate) * 0.001;
    uint64_t nDataBytes = m_facts.dwNumBytes < m_facts.nBytesHeld ? m_facts.dwNumBytes : m_facts.nBytesHeld;
    if (m_facts.bShorten && !strPath.IsEmpty())
        nDataBytes = std::min(nDataBytes, RoomBytes(strPath));
    const double dDataBytes = static_cast<double>(nDataBytes);
    CString str;
    if (dBlockBytes > kMostBlockBytes && dBlockBytes > dDataBytes)
        str.Format("a block of %u ms at %u Hz (%.0f bytes) is larger than the file's %.0f bytes of data", dwBufferTime,
                   dwSampleRate, dBlockBytes, dDataBytes);
    return str;
}

CString CReadPolicy::RangeCause(uint64_t nOffset, uint64_t nCount, BOOL bOffsetGiven, BOOL bCountGiven,
                                LPCTSTR pszOffset, LPCTSTR pszCount) const
{
    CString str;
    // The flags are tested rather than the values, so an offset of 0 given explicitly is refused
    // for a TIMIT file too.
    if ((bOffsetGiven || bCountGiven) && m_facts.nFileType != FILETYPE_WAVE) {
        str.Format("%s and %s apply to WAVE files only", pszOffset, pszCount);
        return str;
    }
    const struct {
        LPCTSTR pszName;
        uint64_t nBytes;
    } parts[] = {{pszOffset, nOffset}, {pszCount, nCount}};
    // The offset is checked before the count, and the first problem found is the one returned.
    for (const auto& part : parts) {
        if (part.nBytes >= kRangeLimit)
            str.Format("%s %llu is not below the limit of %llu bytes", part.pszName,
                       static_cast<unsigned long long>(part.nBytes), static_cast<unsigned long long>(kRangeLimit));
        else if (part.nBytes % 2 != 0)
            str.Format("%s %llu is not a whole number of 16-bit samples", part.pszName,
                       static_cast<unsigned long long>(part.nBytes));
        if (!str.IsEmpty())
            return str;
    }
    // Decoded, both count the bytes of the 16-bit samples handed out.
    if (nOffset != 0 && nOffset >= ReadableBytes())
        str.Format("%s %llu is past its %llu data bytes", pszOffset, static_cast<unsigned long long>(nOffset),
                   static_cast<unsigned long long>(ReadableBytes()));
    return str;
}

CString CReadPolicy::InputCause(const CString& strPath)
{
    return ExamineInput(strPath).strCause;
}

int CReadPolicy::InputError(const CString& strPath)
{
    // Examines the file anew, so asking for both cause and error opens it twice.
    return ExamineInput(strPath).nError;
}

CString CReadPolicy::OutputCause(const CString& strPath)
{
    LPSTR pszPath = const_cast<LPSTR>(static_cast<LPCTSTR>(strPath));
    // A pipe or a device is written in place, as it is: nothing to try. Its
    // reading end opens without waiting and without a writer's effect on it.
    HMMIO hmmio = mmioOpen(pszPath, NULL, MMIO_READ);
    const BOOL bInPlace = hmmio != NULL && !mmioCanPosition(hmmio);
    if (hmmio != NULL)
        mmioClose(hmmio, 0);
    if (bInPlace)
        return CString();
    if (hmmio == NULL && mmioGetLastError() == EISDIR)
        return std::strerror(EISDIR);
    // A file written beside its target and never put in place: the path
    // and an existing file are left as they were.
    hmmio = mmioOpen(pszPath, NULL, MMIO_CREATE | MMIO_REPLACE | MMIO_WRITE);
    if (hmmio == NULL)
        return SystemCause(mmioGetLastError()).strCause;
    mmioClose(hmmio, 0);
    return CString();
}

CString CReadPolicy::WriteCause(const CString& strPath)
{
    const CString strTooLong = LengthCause(strPath);
    if (!strTooLong.IsEmpty())
        return strTooLong;
    const int nError = mmioGetLastError();
    // The general text for this error number would not mention the file size; SizeLimitReached
    // makes the same test, so the two must change together.
    if (nError == EOVERFLOW)
        return "the WAVE file's limit of 2 GiB is reached";
    return nError != 0 ? CString(std::strerror(nError)) : CString("cannot be written");
}

BOOL CReadPolicy::SizeLimitReached()
{
    return mmioGetLastError() == EOVERFLOW;
}

CString CReadPolicy::SameFileCause(const CString& strInput, const CString& strOutput)
{
    if (mmioSameFile(strInput, strOutput))
        return "the same file as the input " + strInput;
    return CString();
}
