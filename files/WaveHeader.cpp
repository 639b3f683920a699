#include "files/WaveHeader.h"

#include "win/RiffWave.h"

namespace {

const WORD kFormatExtensible = 0xFFFE;
// The fields in use (channels, rate, block alignment) lie in the first 14
// bytes of a format; an extensible one's valid bits and sub-format in the
// first 26, of the 40 it has.
const DWORD kMinFormatBytes = 14;
const DWORD kReadFormatBytes = 40;
const LONG kExtensionBytes = 26;

WORD Word(const BYTE* p)
{
    return static_cast<WORD>(p[0] | p[1] << 8);
}
DWORD Dword(const BYTE* p)
{
    return Word(p) | static_cast<DWORD>(Word(p + 2)) << 16;
}

// The format chunk the position stands in: FALSE when it is shorter than the
// fields in use or the file does not hold it whole.
bool ReadFormat(HMMIO hmmio, const MMCKINFO& ck, WAVEFORMATFIELDS& format)
{
    if (ck.cksize < kMinFormatBytes || !riffWaveHoldsBytes(hmmio, ck.dwDataOffset, ck.cksize))
        return false;
    BYTE ab[kReadFormatBytes] = {};
    const LONG lWanted = static_cast<LONG>(ck.cksize < kReadFormatBytes ? ck.cksize : kReadFormatBytes);
    if (mmioRead(hmmio, reinterpret_cast<HPSTR>(ab), lWanted) != lWanted)
        return false;
    format.wFormatTag = Word(ab);
    format.wCoding = format.wFormatTag;
    format.wChannels = Word(ab + 2);
    format.dwSampleRate = Dword(ab + 4);
    format.dwAvgBytesPerSec = Dword(ab + 8);
    format.wBlockAlign = Word(ab + 12);
    // A 14-byte format has no sample width: it is taken as 0.
    format.wBitsPerSample = Word(ab + 14);
    format.wValidBits = format.wBitsPerSample;
    // An extensible format names its coding by the first word of its sub-format.
    if (format.wFormatTag == kFormatExtensible && lWanted >= kExtensionBytes && Word(ab + 16) >= 10) {
        format.wCoding = Word(ab + 24);
        format.wValidBits = Word(ab + 18);
    }
    return true;
}

}  // namespace

bool WAVEFORMATFIELDS::operator==(const WAVEFORMATFIELDS& other) const
{
    return wFormatTag == other.wFormatTag && wCoding == other.wCoding && wChannels == other.wChannels &&
           dwSampleRate == other.dwSampleRate && dwAvgBytesPerSec == other.dwAvgBytesPerSec &&
           wBlockAlign == other.wBlockAlign && wBitsPerSample == other.wBitsPerSample && wValidBits == other.wValidBits;
}

CWaveHeader::CWaveHeader() : m_format(), m_ckRiff(), m_ckFormat(), m_ckData() {}

BOOL CWaveHeader::Read(HMMIO hmmio)
{
    WAVEFORMATFIELDS format = {};
    if (mmioSeek(hmmio, 0, SEEK_SET) != 0 || riffWaveDescendRiff(hmmio, &m_ckRiff) != MMSYSERR_NOERROR ||
        riffWaveDescendFormat(hmmio, &m_ckFormat, &m_ckRiff) != MMSYSERR_NOERROR ||
        !ReadFormat(hmmio, m_ckFormat, format) || format.wChannels == 0)
        return FALSE;
    // An empty data chunk is a file of no samples, as every writer makes one.
    if (!riffWaveSkip(hmmio, &m_ckFormat) || riffWaveDescendData(hmmio, &m_ckData, &m_ckRiff) != MMSYSERR_NOERROR)
        return FALSE;
    m_format = format;
    return TRUE;
}

BOOL CWaveHeader::LaterFormatDiffers(HMMIO hmmio) const
{
    if (!riffWaveSkip(hmmio, &m_ckFormat))
        return FALSE;
    MMCKINFO ck;
    while (riffWaveDescendFormat(hmmio, &ck, &m_ckRiff) == MMSYSERR_NOERROR) {
        WAVEFORMATFIELDS later = {};
        // One that cannot be read says nothing, and contradicts nothing.
        if (ReadFormat(hmmio, ck, later) && !(later == m_format))
            return TRUE;
        if (!riffWaveSkip(hmmio, &ck))
            return FALSE;
    }
    return FALSE;
}

DWORD CWaveHeader::GetFrames() const
{
    return m_format.wBlockAlign != 0 ? m_ckData.cksize / m_format.wBlockAlign : 0;
}
