#include "win/drivers/VirtualInputFile.h"

#include <cstring>

#include "win/RiffWave.h"

namespace zoq::wave {
namespace {

const uint16_t kFormatPcm = 1;
const DWORD kPcmFormatBytes = 16;

uint16_t ReadU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadU32(const uint8_t* p)
{
    return ReadU16(p) | static_cast<uint32_t>(ReadU16(p + 2)) << 16;
}

}  // namespace

VirtualInputFile::~VirtualInputFile()
{
    if (m_hmmio != NULL)
        mmioClose(m_hmmio, 0);
}

bool VirtualInputFile::Open(const char* pszPath, DWORD dwCardRate, std::string& strWhy)
{
    // The buffered open does not wait for a writer: a pipe without one reads
    // as empty at once.
    m_hmmio = mmioOpen(const_cast<LPSTR>(pszPath), NULL, MMIO_ALLOCBUF | MMIO_READ);
    if (m_hmmio == NULL) {
        strWhy = std::string("virtual card: cannot open input file ") + pszPath;
        return false;
    }
    if (!FindData()) {
        strWhy = std::string("virtual card: not a 16-bit mono PCM WAVE file: ") + pszPath;
        return false;
    }
    // Played at the card's rate, another rate's samples would come out at
    // the wrong speed without a word.
    if (m_dwRate != dwCardRate) {
        strWhy = std::string("virtual card: input file ") + pszPath + " is at " + std::to_string(m_dwRate) +
                 " Hz, the card runs at " + std::to_string(dwCardRate) + " Hz";
        return false;
    }
    return true;
}

// The chunks the WAVE reader reads, of a file whose format is 16-bit mono PCM.
bool VirtualInputFile::FindData()
{
    MMCKINFO ckRiff, ckFormat, ckData;
    if (riffWaveDescendRiffHere(m_hmmio, &ckRiff) != MMSYSERR_NOERROR ||
        riffWaveDescendFormat(m_hmmio, &ckFormat, &ckRiff) != MMSYSERR_NOERROR || ckFormat.cksize < kPcmFormatBytes)
        return false;
    uint8_t format[kPcmFormatBytes];
    if (mmioRead(m_hmmio, reinterpret_cast<HPSTR>(format), kPcmFormatBytes) != static_cast<LONG>(kPcmFormatBytes) ||
        ReadU16(format) != kFormatPcm || ReadU16(format + 2) != 1 || ReadU16(format + 14) != 16)
        return false;
    m_dwRate = ReadU32(format + 4);
    if (!riffWaveSkip(m_hmmio, &ckFormat) || riffWaveDescendData(m_hmmio, &ckData, &ckRiff) != MMSYSERR_NOERROR)
        return false;
    m_lDataStart = static_cast<LONG>(ckData.dwDataOffset);
    m_nDataBytes = ckData.cksize & ~1u;
    // Only a file with an end can go back; a pipe or a device has none.
    m_bSeekable = mmioSeek(m_hmmio, 0, SEEK_END) != -1 && mmioSeek(m_hmmio, m_lDataStart, SEEK_SET) == m_lDataStart;
    return true;
}

bool VirtualInputFile::Rewind()
{
    if (!m_bSeekable || m_nDataPos == 0 || mmioSeek(m_hmmio, m_lDataStart, SEEK_SET) == -1)
        return false;
    m_nDataPos = 0;
    return true;
}

void VirtualInputFile::Read(int16_t* pSamples, size_t nSamples)
{
    auto* pBytes = reinterpret_cast<uint8_t*>(pSamples);
    const size_t nWanted = 2 * nSamples;
    size_t nDone = 0;
    while (nDone < nWanted && !m_bEnded) {
        const uint64_t nLeft = m_nDataBytes - m_nDataPos;
        const size_t nAsk = nLeft < nWanted - nDone ? static_cast<size_t>(nLeft) : nWanted - nDone;
        const LONG lRead =
            nAsk > 0 ? mmioRead(m_hmmio, reinterpret_cast<HPSTR>(pBytes + nDone), static_cast<LONG>(nAsk)) : 0;
        if (lRead > 0) {
            nDone += static_cast<size_t>(lRead);
            m_nDataPos += static_cast<uint64_t>(lRead);
            continue;
        }
        // The loop starts on a whole sample: an odd byte left by a file that
        // ends mid-sample is dropped, not joined to the first one again.
        nDone &= ~static_cast<size_t>(1);
        if (!Rewind()) {
            // The data ran out (or the file holds less than it says) where
            // there is no going back: silence from here on.
            m_bEnded = true;
        }
    }
    // An odd byte read last stays half a sample: it is silenced with the rest.
    nDone &= ~static_cast<size_t>(1);
    std::memset(pBytes + nDone, 0, nWanted - nDone);
}

}  // namespace zoq::wave
