#include "files/TimitFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "afx/Exception.h"
#include "afx/File.h"
#include "files/FileFacts.h"

namespace {

// Big-endian 16-bit samples ("10") become the little-endian ones the
// component reads; a last odd byte stays as it is.
void SwapPairs(char* pBuffer, LONG lBytes)
{
    for (LONG i = 0; i + 1 < lBytes; i += 2)
        std::swap(pBuffer[i], pBuffer[i + 1]);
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
      m_Header(),
      m_bIsOpen(FALSE),
      m_dwLengthAtOpen(0),
      m_bReadFailed(FALSE),
      m_bShorten(FALSE),
      m_nDecoded(0),
      m_bSwapBytes(FALSE),
      m_bByName(FALSE),
      m_bDecode(FALSE),
      m_wDecodeChannel(0),
      m_dwFrameBytes(0)
{
}

CTimitFile::~CTimitFile() {}

BOOL CTimitFile::OpenRead(const CString& strPath, DWORD* pSampleRate, DWORD* pBytesPerSample, DWORD* pNumSamples)
{
    if (m_bIsOpen)
        return FALSE;
    HMMIO hmmio = mmioOpen(const_cast<LPSTR>(static_cast<LPCTSTR>(strPath)), NULL, MMIO_ALLOCBUF | MMIO_READ);
    if (hmmio == NULL) {
        m_Header = TIMITHEADER();
        return FALSE;
    }
    const BOOL bOpened = OpenRead(hmmio, strPath, pSampleRate, pBytesPerSample, pNumSamples);
    mmioClose(hmmio, 0);
    return bOpened;
}

BOOL CTimitFile::OpenRead(HMMIO hmmio, const CString& strPath, DWORD* pSampleRate, DWORD* pBytesPerSample,
                          DWORD* pNumSamples)
{
    if (m_bIsOpen)
        return FALSE;
    m_strPath = strPath;
    if (!ReadHeader(hmmio))
        return FALSE;
    if (!MeasureLength(hmmio)) {
        m_Header = TIMITHEADER();
        return FALSE;
    }
    m_bReadFailed = FALSE;
    m_strReadError.Empty();
    m_Shorten.Reset();
    m_nDecoded = 0;
    m_dwFrameBytes = 0;
    DWORD dwBytesPerSample = static_cast<DWORD>(m_Header.lBytesPerSample);
    if (m_bDecode) {
        if (!TakeDecoding()) {
            m_Header = TIMITHEADER();
            return FALSE;
        }
        dwBytesPerSample = 2;
    }
    *pSampleRate = static_cast<DWORD>(m_Header.lSampleRate);
    *pBytesPerSample = dwBytesPerSample;
    *pNumSamples = static_cast<DWORD>(m_Header.lSampleCount);
    m_bIsOpen = TRUE;
    return TRUE;
}

// The fields, the byte order and the coding as the header's reading gives
// them (CSphereHeader::GetReading). Every header starts from the starting
// values, so nothing of an earlier file shows through a short or unreadable one.
BOOL CTimitFile::ReadHeader(HMMIO hmmio)
{
    CSphereHeader& header = m_Sphere;
    if (!header.Read(hmmio)) {
        m_Header = header.GetTimitFields();
        return FALSE;
    }
    // A size that is no place for the samples to start, or a value not of
    // its type, would have the header read as samples or fields misread.
    if (header.GetFault() != SPHERE_SOUND) {
        m_Header = TIMITHEADER();
        return FALSE;
    }
    const SPHEREREADING& reading = header.GetReading();
    m_Header = reading.fields;
    m_bByName = reading.bByName;
    m_bShorten = reading.bShorten;
    m_bSwapBytes = !m_bShorten && m_Header.lBytesPerSample == 2 && reading.bBigEndian;
    m_lReadPos = m_Header.lHeaderSize;
    return TRUE;
}

// The length as the handle's open found it: a file that cannot be
// positioned fails here. A device has no length of its own; one beyond what a
// DWORD counts holds more than any position reaches.
BOOL CTimitFile::MeasureLength(HMMIO hmmio)
{
    if (!mmioCanPosition(hmmio))
        return FALSE;
    const int64_t nLength = mmioFileLength(hmmio);
    m_dwLengthAtOpen = static_cast<DWORD>(std::clamp<int64_t>(nLength, 0, UINT32_MAX));
    return TRUE;
}

LONG CTimitFile::ReadDataBytes(char* pBuffer, LONG lBytes)
{
    m_bReadFailed = FALSE;
    m_strReadError.Empty();
    if (!m_bIsOpen || lBytes < 0 || m_lReadPos < 0 || m_lReadPos > INT32_MAX - lBytes)
        return -1;
    if (m_bShorten && m_dwFrameBytes == 0)
        return ReadShorten(pBuffer, lBytes);
    if (m_dwFrameBytes != 0)
        return ReadDecoded(reinterpret_cast<short*>(pBuffer), lBytes / 2);
    const LONG lRead = ReadStored(pBuffer, lBytes);
    if (lRead > 0 && m_bSwapBytes)
        SwapPairs(pBuffer, lRead);
    return lRead;
}

// Up to lBytes of the file at the reader's position, which moves on: fewer
// at the file's end, -1 when none are left, a failed read where the file
// held them at OpenRead.
LONG CTimitFile::ReadStored(char* pBuffer, LONG lBytes)
{
    if (m_lReadPos > INT32_MAX - lBytes)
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
    if (lRead < 0 || (lRead < lBytes && static_cast<int64_t>(m_lReadPos) + lRead < m_dwLengthAtOpen)) {
        // Gone since OpenRead, or short of what the file held then: cut
        // while it was read.
        m_bReadFailed = TRUE;
        return -1;
    }
    if (lRead == 0)
        return -1;
    // Fewer bytes than asked for are the last the file holds.
    m_lReadPos += lRead;
    return lRead;
}

// The decoder for the channel chosen; a file whose samples the reader hands
// out as 16-bit little-endian ones already (mono 16-bit PCM, swapped or
// shorten-decoded) is read as it is. A shorten stream of several channels
// decodes to interleaved 16-bit little-endian frames, of which the decoder
// takes the channel.
BOOL CTimitFile::TakeDecoding()
{
    ZOQFILEFACTS facts = {};
    CFileFacts::ReadSphere(m_Sphere, 0, &facts);
    if (!m_decoder.Set(facts, m_wDecodeChannel))
        return FALSE;
    m_dwFrameBytes = m_decoder.IsPlain() ? 0 : m_decoder.GetFrameBytes();
    return TRUE;
}

void CTimitFile::SetDecoding(BOOL bDecode, WORD wChannel)
{
    m_bDecode = bDecode;
    m_wDecodeChannel = bDecode ? wChannel : 0;
}

// Up to nSamples whole frames, decoded: the samples' bytes, fewer at the
// file's end, -1 when none are left or a read failed. A shorten stream that
// fails after some of the frames gives those, and ReadFailed tells.
LONG CTimitFile::ReadDecoded(short* pSamples, LONG nSamples)
{
    struct CSource : CFrameSource {
        CTimitFile& file;
        explicit CSource(CTimitFile& f) : file(f) {}
        LONG ReadStored(BYTE* pBuffer, LONG lBytes) override
        {
            if (file.m_bShorten) {
                const LONG lDecoded = file.ReadShorten(reinterpret_cast<char*>(pBuffer), lBytes);
                return lDecoded < 0 ? 0 : lDecoded;
            }
            const LONG lRead = file.ReadStored(reinterpret_cast<char*>(pBuffer), lBytes);
            // The end of the file is no failure: the frames before it count.
            return lRead < 0 && !file.m_bReadFailed ? 0 : lRead;
        }
    } source(*this);
    bool bShort = false;
    const LONG lSamples = m_decoder.ReadFrames(source, pSamples, nSamples, &bShort);
    return lSamples > 0 ? 2 * lSamples : -1;
}

// The next samples of the stream, decoded in pieces and handed out as
// little-endian bytes, the channels of each frame in turn: those decoded,
// fewer only where the stream ends. A stream that holds other channels than
// the header says, ends before the header's sample_count, cannot be
// decoded, or does not end with its quit command after the last frame the
// header counts, is a failed read with its cause, after the samples it gave.
LONG CTimitFile::ReadShorten(char* pBuffer, LONG lBytes)
{
    CFileStream stream(m_strPath, m_lReadPos);
    const uint64_t nChannels = static_cast<uint64_t>(std::max<LONG>(m_Header.lChannelCount, 1));
    const uint64_t nCounted = static_cast<uint64_t>(std::max<LONG>(m_Header.lSampleCount, 0)) * nChannels;
    short samples[1024];
    LONG lDone = 0;
    while (lDone + 2 <= lBytes) {
        const LONG lWanted = std::min<LONG>((lBytes - lDone) / 2, 1024);
        const LONG lGot = m_Shorten.Decode(stream, samples, lWanted);
        if (lGot < 0) {
            FailShorten(m_Shorten.GetError());
            break;
        }
        if (static_cast<uint64_t>(m_Shorten.GetChannels()) != nChannels) {
            FailShorten(("the shorten stream holds " + std::to_string(m_Shorten.GetChannels()) +
                         " channels; the header says " + std::to_string(nChannels))
                            .c_str());
            break;
        }
        for (LONG i = 0; i < lGot; ++i) {
            const auto nSample = static_cast<uint16_t>(samples[i]);
            pBuffer[lDone++] = static_cast<char>(nSample & 0xFF);
            pBuffer[lDone++] = static_cast<char>(nSample >> 8);
        }
        m_nDecoded += static_cast<uint64_t>(lGot);
        if (lGot < lWanted) {
            // The stream's end: the end of the samples, unless the header
            // promised more.
            if (m_nDecoded < nCounted)
                FailShorten(("the shorten stream ends after " + std::to_string(m_nDecoded / nChannels) +
                             " samples; the header says " + std::to_string(m_Header.lSampleCount))
                                .c_str());
            break;
        }
    }
    if (!m_bReadFailed && !m_Shorten.AtEnd() && m_Header.lSampleCount >= 0 && m_nDecoded == nCounted)
        CheckShortenEnd(stream);
    return lDone > 0 ? lDone : -1;
}

// After the header's last sample the stream must end: its quit command, not
// more samples, another command or the end of the bytes.
void CTimitFile::CheckShortenEnd(CShortenSource& stream)
{
    short sample = 0;
    const LONG lGot = m_Shorten.Decode(stream, &sample, 1);
    if (lGot < 0)
        FailShorten(m_Shorten.GetError());
    else if (lGot > 0)
        FailShorten(("the shorten stream holds more samples than the header's " + std::to_string(m_Header.lSampleCount))
                        .c_str());
}

void CTimitFile::FailShorten(const CString& strCause)
{
    m_bReadFailed = TRUE;
    m_strReadError = strCause;
}

BOOL CTimitFile::Close()
{
    m_bIsOpen = FALSE;
    m_Shorten.Reset();
    return TRUE;
}
