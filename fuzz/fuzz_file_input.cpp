// The component's whole file input on any file, through the library's
// session: the file's facts, Open at the file's own rate, Start, then every
// block until the input stops. Each block has the opened size, holds finite
// values, and the run ends with the end of the data after at most one block
// more than the file's bytes fill. A shorten-compressed file decodes to more
// than its bytes: its blocks are bounded by the header's sample count, and a
// stream that ends early or is corrupt ends the run as a failed read with
// its cause. A file the session refuses (no readable header, a block larger
// than the file and than a mebibyte) is no finding.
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
        // The facts the session read the file by: a WAVE file is never shorten.
        const ZOQFILEFACTS facts = CZOQSession::QueryFile(settings.strFile);
        const bool bShorten = facts.nFileType == FILETYPE_TIMIT && facts.bShorten;
        const uint64_t nBytes = bShorten ? facts.nDeclaredBytes : nSize;
        const long nMostBlocks = 1 + static_cast<long>(nBytes / (2 * static_cast<uint64_t>(nBlockSize)));
        long nBlocks = 0;
        while (auto block = session.Next()) {
            Check(block.size() == nBlockSize);
            for (float fValue : block)
                Check(std::isfinite(fValue));
            Check(++nBlocks <= nMostBlocks);
        }
        const CZOQSessionEnd end = session.End();
        Check(end.GetKind() == CZOQSessionEnd::EndOfData ||
              (bShorten && end.GetKind() == CZOQSessionEnd::ReadFailed &&
               end.ComponentText().find('\n') != std::string::npos));
    } catch (const CZOQSessionError&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
