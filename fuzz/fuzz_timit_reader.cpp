// The TIMIT header reader and the token reader under it, in both modes and
// with both failure policies, on any file. Blocks must be exactly the file's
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

// Reads values until the reader fails; the first input byte picks the mix
// of tokens, rests of lines and numbers.
void ReadAllTokens(const char* pszPath, int nMode, BOOL bThrow, uint8_t nMix)
{
    CDatFile dat(bThrow);
    try {
        if (!dat.Open(pszPath, nMode))
            return;
        CString strToken;
        LONG lValue;
        for (int i = 0; i < 100000; ++i) {
            int nKind = (nMix >> (i % 4 * 2)) & 3;
            BOOL bOk = nKind == 0 ? dat.ReadLong(&lValue) : dat.ReadString(strToken, nKind == 1);
            if (!bOk)
                break;
        }
    } catch (CDatFileException* e) {
        e->Delete();
    }
    dat.Close();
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const char* pszPath = WriteFuzzInput(pData, nSize);
    ReadBlocks(pszPath, pData, nSize);
    uint8_t nMix = nSize > 0 ? pData[0] : 0;
    ReadAllTokens(pszPath, DATFILE_TEXT, FALSE, nMix);
    ReadAllTokens(pszPath, DATFILE_TEXT, TRUE, nMix);
    ReadAllTokens(pszPath, DATFILE_BINARY, TRUE, nMix);
    return 0;
}
