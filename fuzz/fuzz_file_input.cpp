// The component's whole file input on any file, through the library's
// session: the file's facts, Open at the file's own rate, Start, then every
// block until the input stops. Each block has the opened size, holds finite
// values, and the run ends with the end of the data after at most one block
// more than the file's bytes fill. A file the session refuses (no readable
// header, a block larger than the file and than a mebibyte) is no finding.
#include <cmath>
#include <cstdlib>
#include <new>

#include "FuzzInput.h"
#include "component/ZOQSession.h"

namespace {

void Check(bool bHolds)
{
    if (!bHolds)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CZOQSession::Settings settings;
    settings.strFile = WriteFuzzInput(pData, nSize);
    // The last byte picks the block duration, 1 to 64 ms.
    settings.dwBufferTime = 1 + (nSize > 0 ? pData[nSize - 1] % 64 : 19);
    try {
        CZOQSession session(settings);
        const int nBlockSize = session.BlockSamples();
        Check(nBlockSize == CZOQSession::BlockSamplesFor(session.SampleRate(), settings.dwBufferTime));
        const long nMostBlocks = 1 + static_cast<long>(nSize) / (2 * nBlockSize);
        long nBlocks = 0;
        while (auto block = session.Next()) {
            Check(block.size() == nBlockSize);
            for (float fValue : block)
                Check(std::isfinite(fValue));
            Check(++nBlocks <= nMostBlocks);
        }
        Check(session.End().GetKind() == CZOQSessionEnd::EndOfData);
    } catch (const CZOQSessionError&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
