/*
 * Hands out one channel of a WAVE or TIMIT file as 16-bit samples, read forward in blocks. Open
 * asks the read policy first, then sets the decoding before OpenRead, since the TIMIT reader
 * applies it while opening. Read draws on the count Open took from the policy. The file type
 * doubles as the open flag: 0 means closed, otherwise it picks the reader.
 */
#include "files/StoredSamples.h"

#include <algorithm>

#include "files/ReadPolicy.h"

namespace {

// The readers hand out little-endian bytes; each pair becomes its sample
// in the same memory, front to back.
void BytesToSamples(short* pSamples, LONG lSamples)
{
    const auto* pBytes = reinterpret_cast<const unsigned char*>(pSamples);
    for (LONG i = 0; i < lSamples; ++i) {
        const size_t nAt = 2 * static_cast<size_t>(i);
        // Both bytes are fetched before the store overwrites them: 0x34 0x12 becomes 0x1234, and
        // 0xFF 0xFF becomes -1.
        pSamples[i] =
            static_cast<short>(static_cast<unsigned>(pBytes[nAt]) | static_cast<unsigned>(pBytes[nAt + 1]) << 8);
    }
}

}  // namespace

CStoredSamples::CStoredSamples() : m_nFileType(0), m_nLeft(0) {}

CStoredSamples::~CStoredSamples()
{
    Close();
}

BOOL CStoredSamples::Open(const CString& strPath, const ZOQFILEFACTS& facts, int nChannel)
{
    Close();
    m_strError.Empty();
    const CReadPolicy policy(facts);
    const CString strRefusal = policy.StoredRefusal(nChannel);
    if (!strRefusal.IsEmpty()) {
        Fail(strRefusal);
        return FALSE;
    }
    DWORD dwRate = 0;
    DWORD dwBytesPerSample = 0;
    DWORD dwSamples = 0;
    // The readers give the channel's samples, 16 bits each, as stored.
    m_timit.SetDecoding(TRUE, static_cast<WORD>(nChannel));
    m_wave.SetDecoding(TRUE, static_cast<WORD>(nChannel));
    const BOOL bOpened = facts.nFileType == FILETYPE_TIMIT
                             ? m_timit.OpenRead(strPath, &dwRate, &dwBytesPerSample, &dwSamples)
                             : m_wave.OpenRead(strPath, &dwRate, &dwBytesPerSample, &dwSamples);
    if (!bOpened) {
        Fail(CReadPolicy::InputCause(strPath));
        return FALSE;
    }
    m_nFileType = facts.nFileType;
    // Halving drops an odd last byte: 7 readable bytes give 3 samples.
    m_nLeft = policy.ReadableBytes() / 2;
    return TRUE;
}

LONG CStoredSamples::Read(short* pSamples, LONG nMost)
{
    // The kept error tells a failed reader (-1) from one merely closed (0).
    if (m_nFileType == 0)
        return m_strError.IsEmpty() ? 0 : -1;
    // The minimum is taken in 64 bits, so a large remainder is not cut by the cast; a negative
    // nMost counts as 0.
    const LONG lWanted =
        static_cast<LONG>(std::min<uint64_t>(m_nLeft, static_cast<uint64_t>(std::max<LONG>(nMost, 0))));
    if (lWanted == 0)
        return 0;
    char* pBytes = reinterpret_cast<char*>(pSamples);
    LONG lBytes = 0;
    // The TIMIT reader gives exactly what is asked or nothing; the WAVE
    // reader may give less, up to the end of what the file holds.
    while (lBytes < 2 * lWanted) {
        const LONG lRead = m_nFileType == FILETYPE_TIMIT ? m_timit.ReadDataBytes(pBytes + lBytes, 2 * lWanted - lBytes)
                                                         : m_wave.ReadDataBytes(pBytes + lBytes, 2 * lWanted - lBytes);
        // Zero bytes is a failure too, as samples are still owed and the loop would otherwise
        // never end.
        if (lRead <= 0) {
            const CString strCause = m_nFileType == FILETYPE_TIMIT ? m_timit.GetReadError() : CString();
            return Fail(strCause.IsEmpty() ? CString("a read of the samples failed") : strCause);
        }
        lBytes += lRead;
    }
    BytesToSamples(pSamples, lWanted);
    m_nLeft -= static_cast<uint64_t>(lWanted);
    return lWanted;
}

LONG CStoredSamples::Fail(const CString& strCause)
{
    // Close leaves m_strError alone, so the cause outlasts it and later reads keep returning -1.
    Close();
    m_strError = strCause;
    return -1;
}

void CStoredSamples::Close()
{
    if (m_nFileType == FILETYPE_TIMIT)
        m_timit.Close();
    else if (m_nFileType == FILETYPE_WAVE)
        m_wave.Close();
    m_nFileType = 0;
    m_nLeft = 0;
}
