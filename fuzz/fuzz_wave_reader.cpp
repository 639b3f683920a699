// The WAVE reader on any file: open, seek and read to the end. What it finds
// must be the file's own chunks, and what it delivers must be exactly the
// file's bytes from the chosen position on, whatever the size of the reads.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "files/WaveFile.h"

namespace {

// Opens the reader's chunk records to the checks below.
class CheckedWaveFile : public CWaveFile {
public:
    LONG DataOffset() const { return m_lDataOffset; }
    const MMCKINFO& Format() const { return m_ckFmt; }
    const MMCKINFO& Data() const { return m_ckData; }
};

DWORD DwordAt(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

void Check(bool bHolds)
{
    if (!bHolds)
        abort();
}

// The chunk records name real headers of the file, and the three results
// follow from the format record and the data size.
void CheckChunks(const CheckedWaveFile& wf, const uint8_t* pData, size_t nSize, DWORD dwRate, DWORD dwBytesPerSample,
                 DWORD dwSamples)
{
    const MMCKINFO& fmt = wf.Format();
    const MMCKINFO& data = wf.Data();
    Check(fmt.dwDataOffset >= 20 && uint64_t(fmt.dwDataOffset) + fmt.cksize <= nSize && fmt.cksize >= 14);
    Check(memcmp(pData + fmt.dwDataOffset - 8, "fmt ", 4) == 0 && DwordAt(pData + fmt.dwDataOffset - 4) == fmt.cksize);
    // An empty data chunk is a file of no samples.
    Check(data.dwDataOffset > fmt.dwDataOffset && data.dwDataOffset <= nSize);
    Check(memcmp(pData + data.dwDataOffset - 8, "data", 4) == 0 &&
          DwordAt(pData + data.dwDataOffset - 4) == data.cksize);
    Check(static_cast<DWORD>(wf.DataOffset()) == data.dwDataOffset);
    const uint8_t* pFormat = pData + fmt.dwDataOffset;
    const DWORD dwChannels = pFormat[2] | (pFormat[3] << 8);
    const DWORD dwBlockAlign = pFormat[12] | (pFormat[13] << 8);
    Check(dwRate == DwordAt(pFormat + 4) && dwBytesPerSample == dwBlockAlign / dwChannels);
    Check(dwSamples == (dwBytesPerSample != 0 ? data.cksize / dwBytesPerSample : 0));
}

// Decoded, a channel (the third byte picks none, the first or the second)
// of the same chunks gives two bytes a frame, never more frames than the
// data holds, each whole frame of it up to its end or the data's.
void CheckDecoded(const uint8_t* pData, size_t nSize, const char* pszPath)
{
    CheckedWaveFile wf;
    wf.SetDecoding(TRUE, static_cast<WORD>(nSize > 2 ? pData[2] % 3 : 0));
    DWORD dwRate, dwBytesPerSample, dwFrames;
    if (!wf.OpenRead(pszPath, &dwRate, &dwBytesPerSample, &dwFrames))
        return;
    Check(dwBytesPerSample == 2);
    const uint8_t* pFormat = pData + wf.Format().dwDataOffset;
    const DWORD dwBlockAlign = pFormat[12] | (pFormat[13] << 8);
    Check(dwBlockAlign != 0 && dwFrames == wf.Data().cksize / dwBlockAlign);
    const size_t nHeld = (nSize - static_cast<size_t>(wf.DataOffset())) / dwBlockAlign;
    const LONG lPiece = 2 * (1 + (nSize > 1 ? pData[1] * 37 : 300));
    std::vector<char> buffer(static_cast<size_t>(lPiece));
    // A mono 16-bit file is read as it is, a last odd byte with it.
    size_t nBytes = 0;
    LONG n;
    while ((n = wf.ReadDataBytes(buffer.data(), lPiece)) > 0) {
        Check(n <= lPiece);
        nBytes += static_cast<size_t>(n);
    }
    Check(n == -1 && nBytes / 2 == nHeld);
    wf.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const char* pszPath = WriteFuzzInput(pData, nSize);
    CheckedWaveFile wf;
    DWORD dwRate, dwBytesPerSample, dwSamples;
    if (wf.OpenRead(pszPath, &dwRate, &dwBytesPerSample, &dwSamples)) {
        CheckChunks(wf, pData, nSize, dwRate, dwBytesPerSample, dwSamples);
        // The first byte picks the position, the second the size of the reads.
        const LONG lOffset = nSize > 0 ? pData[0] % 64 : 0;
        const LONG lPiece = nSize > 1 ? 1 + pData[1] * 97 : 509;
        Check(wf.SetReadPos(lOffset) == 1);
        std::vector<char> buffer(static_cast<size_t>(lPiece));
        size_t nAt = static_cast<size_t>(wf.DataOffset() + lOffset);
        LONG n;
        while ((n = wf.ReadDataBytes(buffer.data(), lPiece)) > 0) {
            Check(n <= lPiece && nAt + static_cast<size_t>(n) <= nSize);
            Check(memcmp(buffer.data(), pData + nAt, static_cast<size_t>(n)) == 0);
            nAt += static_cast<size_t>(n);
        }
        Check(n == -1 && nAt >= nSize);
        Check(wf.ReadDataBytes(buffer.data(), lPiece) == -1);
    }
    wf.Close();
    CheckDecoded(pData, nSize, pszPath);
    return 0;
}
