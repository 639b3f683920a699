// The shorten decoder on any stream, pulled in pieces of any size and asked
// for any number of samples at a time: it either delivers samples, ends at
// the stream's quit command, or fails with a cause, and its memory stays
// within the stream's own limits whatever the stream claims.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/ShortenDecoder.h"

namespace {

class MemorySource : public CShortenSource {
public:
    MemorySource(const uint8_t* pData, size_t nSize, LONG nPiece) : m_pData(pData), m_nSize(nSize), m_nPiece(nPiece) {}
    LONG ReadStream(BYTE* pBuffer, LONG nBytes) override
    {
        const size_t n = std::min({m_nSize - m_nAt, static_cast<size_t>(nBytes), static_cast<size_t>(m_nPiece)});
        std::memcpy(pBuffer, m_pData + m_nAt, n);
        m_nAt += n;
        return static_cast<LONG>(n);
    }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    LONG m_nPiece;
    size_t m_nAt = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    // The first byte picks the source's pieces and the size of each ask.
    const LONG nPiece = 1 + (pData[0] & 0x0F) * 997;
    const LONG nAsk = 1 + (pData[0] >> 4) * 271;
    MemorySource source(pData + 1, nSize - 1, nPiece);
    CShortenDecoder decoder;
    std::vector<short> block(static_cast<size_t>(nAsk));
    for (;;) {
        const LONG n = decoder.Decode(source, block.data(), nAsk);
        if (n < 0) {
            if (decoder.GetError().IsEmpty())
                abort();
            break;
        }
        if (n > nAsk)
            abort();
        if (n < nAsk) {
            if (!decoder.AtEnd())
                abort();
            break;
        }
    }
    return 0;
}
