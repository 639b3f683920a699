// The TIMIT header reader and the token reader under it, in both modes and
// with both failure policies, on any file; the token reader gives the same
// values, failures and causes whether it opens the file by name or reads a
// buffered handle of the caller's, and the header read both ways in one pass
// takes the token reader's fields by position. Blocks must be exactly the file's
// bytes from the header size on (each pair swapped where the samples are
// big-endian), unless the header marks the samples as
// shorten-compressed: then a failed read must say why.
#include <cstdlib>
#include <cstring>

#include "FuzzInput.h"
#include "files/DatFile.h"
#include "files/DatFileException.h"
#include "files/TimitFile.h"

namespace {

// One read: whether it gave a value, the token or number, and the cause of
// a failure that was thrown.
struct TokenRead {
    BOOL bOk = FALSE;
    CString strToken;
    LONG lValue = 0;
    int nCause = 0;

    bool operator!=(const TokenRead& other) const
    {
        return bOk != other.bOk || lValue != other.lValue || nCause != other.nCause ||
               strToken.GetLength() != other.strToken.GetLength() ||
               std::memcmp(static_cast<LPCTSTR>(strToken), static_cast<LPCTSTR>(other.strToken),
                           static_cast<size_t>(strToken.GetLength())) != 0;
    }
};

TokenRead ReadOne(CDatFile& dat, int nKind)
{
    TokenRead read;
    try {
        read.bOk = nKind == 0 ? dat.ReadLong(&read.lValue) : dat.ReadString(read.strToken, nKind == 1);
    } catch (CDatFileException* e) {
        read.nCause = e->m_cause;
        e->Delete();
    }
    return read;
}

// Reads values through both readers in step until they fail; the first
// input byte picks the mix of tokens, rests of lines and numbers.
void ReadAllTokens(const char* pszPath, int nMode, BOOL bThrow, uint8_t nMix)
{
    CDatFile byName(bThrow), byHandle(bThrow);
    HMMIO hmmio = mmioOpen(const_cast<LPSTR>(pszPath), NULL, MMIO_READ);
    if (hmmio == NULL)
        abort();
    try {
        if (!byName.Open(pszPath, nMode) || !byHandle.Open(hmmio, nMode))
            abort();
        for (int i = 0; i < 100000; ++i) {
            const int nKind = (nMix >> (i % 4 * 2)) & 3;
            const TokenRead read = ReadOne(byName, nKind);
            if (ReadOne(byHandle, nKind) != read)
                abort();
            if (!read.bOk)
                break;
        }
    } catch (CDatFileException* e) {
        e->Delete();
        abort();
    }
    byName.Close();
    byHandle.Close();
    mmioClose(hmmio, 0);
}

bool SameText(const CString& strA, const CString& strB)
{
    return strA.GetLength() == strB.GetLength() && std::memcmp(static_cast<LPCTSTR>(strA), static_cast<LPCTSTR>(strB),
                                                               static_cast<size_t>(strA.GetLength())) == 0;
}

bool SameFields(const TIMITHEADER& a, const TIMITHEADER& b)
{
    return SameText(a.strHeaderId, b.strHeaderId) && a.lHeaderSize == b.lHeaderSize &&
           SameText(a.strDatabaseId, b.strDatabaseId) && SameText(a.strDatabaseVersion, b.strDatabaseVersion) &&
           SameText(a.strUtteranceId, b.strUtteranceId) && a.lChannelCount == b.lChannelCount &&
           a.lSampleCount == b.lSampleCount && a.lSampleRate == b.lSampleRate && a.lSampleMin == b.lSampleMin &&
           a.lSampleMax == b.lSampleMax && a.lBytesPerSample == b.lBytesPerSample &&
           SameText(a.strByteFormat, b.strByteFormat) && a.lSigBits == b.lSigBits &&
           SameText(a.strMicrophone, b.strMicrophone);
}

// The header read both ways in one pass takes its fields by position exactly
// as the token reader does, and fails exactly where it fails.
void ReadHeaderBothWays(const char* pszPath)
{
    CSphereHeader header;
    TIMITHEADER byTokens;
    const BOOL bRead = header.Read(CString(pszPath));
    if (bRead != CSphereHeader::ReadByPosition(CString(pszPath), &byTokens) ||
        !SameFields(header.GetTimitFields(), byTokens))
        abort();
}

void ReadBlocks(const char* pszPath, const uint8_t* pData, size_t nSize)
{
    CTimitFile tf;
    DWORD dwRate, dwBytesPerSample, dwSamples;
    if (!tf.OpenRead(pszPath, &dwRate, &dwBytesPerSample, &dwSamples))
        return;
    const TIMITHEADER& header = tf.GetHeader();
    const LONG lHeaderSize = header.lHeaderSize;
    if (dwRate != static_cast<DWORD>(header.lSampleRate) || dwSamples != static_cast<DWORD>(header.lSampleCount) ||
        dwBytesPerSample != static_cast<DWORD>(header.lBytesPerSample))
        abort();
    char buffer[64];
    if (tf.IsShorten()) {
        // Decoded samples, not the file's bytes: read until the stream ends or fails.
        while (tf.ReadDataBytes(buffer, sizeof(buffer)) == static_cast<LONG>(sizeof(buffer))) {
        }
        if (tf.ReadFailed() && tf.GetReadError().IsEmpty())
            abort();
        tf.Close();
        return;
    }
    int64_t nAt = lHeaderSize;
    while (tf.ReadDataBytes(buffer, sizeof(buffer)) == static_cast<LONG>(sizeof(buffer))) {
        if (nAt < 0 || nAt + static_cast<int64_t>(sizeof(buffer)) > static_cast<int64_t>(nSize))
            abort();
        // Big-endian samples come swapped: each pair of the file's bytes turned round.
        for (size_t i = 0; i < sizeof(buffer); ++i) {
            const size_t nFrom = tf.IsByteSwapped() ? i ^ 1 : i;
            if (static_cast<uint8_t>(buffer[i]) != pData[nAt + static_cast<int64_t>(nFrom)])
                abort();
        }
        nAt += static_cast<int64_t>(sizeof(buffer));
    }
    // Only a short tail stays undelivered.
    if (nAt >= 0 && nAt + static_cast<int64_t>(sizeof(buffer)) <= static_cast<int64_t>(nSize))
        abort();
    tf.Close();
}

// Decoded, a channel (the file's last byte picks none, the first or the
// second) gives two bytes a frame, never more frames than the header's
// count, and for stored samples no more than the file holds after its header.
void ReadDecoded(const char* pszPath, const uint8_t* pData, size_t nSize)
{
    CTimitFile tf;
    tf.SetDecoding(TRUE, static_cast<WORD>(nSize > 0 ? pData[nSize - 1] % 3 : 0));
    DWORD dwRate, dwBytesPerSample, dwFrames;
    if (!tf.OpenRead(pszPath, &dwRate, &dwBytesPerSample, &dwFrames))
        return;
    const TIMITHEADER& header = tf.GetHeader();
    if (dwBytesPerSample != 2 || dwFrames != static_cast<DWORD>(header.lSampleCount))
        abort();
    const int64_t nFrameBytes = static_cast<int64_t>(header.lChannelCount) * header.lBytesPerSample;
    const int64_t nStored = static_cast<int64_t>(nSize) - header.lHeaderSize;
    char buffer[96];
    // A mono 16-bit file is read as it is, a last odd byte with it.
    int64_t nBytes = 0;
    LONG n;
    while ((n = tf.ReadDataBytes(buffer, sizeof(buffer))) > 0) {
        if (n > static_cast<LONG>(sizeof(buffer)))
            abort();
        nBytes += n;
    }
    const int64_t nFrames = nBytes / 2;
    if (!tf.IsShorten() && nFrameBytes > 0 && nFrames > (nStored > 0 ? nStored : 0) / nFrameBytes)
        abort();
    if (tf.ReadFailed() && tf.IsShorten() && tf.GetReadError().IsEmpty())
        abort();
    tf.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const char* pszPath = WriteFuzzInput(pData, nSize);
    ReadHeaderBothWays(pszPath);
    ReadBlocks(pszPath, pData, nSize);
    ReadDecoded(pszPath, pData, nSize);
    uint8_t nMix = nSize > 0 ? pData[0] : 0;
    ReadAllTokens(pszPath, DATFILE_TEXT, FALSE, nMix);
    ReadAllTokens(pszPath, DATFILE_TEXT, TRUE, nMix);
    ReadAllTokens(pszPath, DATFILE_BINARY, TRUE, nMix);
    return 0;
}
