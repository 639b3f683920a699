// The component's whole file input on any file, through the library's
// session: the file's facts, Open at the file's own rate, Start, then every
// block until the input stops. Each block has the opened size, holds finite
// values, and the run ends with the end of the data after at most one block
// more than the file's bytes fill. A file of raw samples gives exactly the
// whole samples it holds, read from its bytes here: the blocks they fill,
// the last padded with zeros, and none after; a decoded one (a channel of
// several, 8-bit, G.711, wider PCM, float) as many blocks as its frames fill. A shorten-compressed file decodes to more
// than its bytes: its blocks are bounded by the header's sample count, and a
// stream that ends early or is corrupt ends the run as a failed read with
// its cause. A file the session refuses (no readable header, a block larger
// than the file and than a mebibyte) is no finding.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "FuzzInput.h"
#include "component/ZOQSession.h"
#include "files/ReadPolicy.h"
#include "vector/SampleConverter.h"

namespace {

void Check(bool bHolds)
{
    if (!bHolds)
        abort();
}

// The blocks of the whole samples the file's bytes hold from its data's start
// on, as far as the header states them: little-endian, or swapped where the
// SPHERE header says big-endian.
std::vector<float> HeldBlocks(const uint8_t* pData, size_t nSize, const ZOQFILEFACTS& facts, size_t nBlockSize)
{
    const uint64_t nBytes = CReadPolicy(facts).ReadableBytes();
    const size_t nSamples = static_cast<size_t>(nBytes / 2);
    const size_t nBlocks = (nSamples + nBlockSize - 1) / nBlockSize;
    std::vector<short> samples(nBlocks * nBlockSize, 0);
    // A header that claims more than the file (its data past the file's end)
    // holds no samples.
    Check(nBytes == 0 || facts.nDataOffset + nBytes <= nSize);
    for (size_t i = 0; i < nSamples; ++i) {
        const uint8_t* pSample = pData + facts.nDataOffset + 2 * i;
        samples[i] = static_cast<short>(facts.bBigEndian ? pSample[0] << 8 | pSample[1] : pSample[1] << 8 | pSample[0]);
    }
    std::vector<float> values(samples.size());
    for (size_t i = 0; i < nBlocks; ++i)
        CSampleConverter::ToMeanRemovedFloats(&samples[i * nBlockSize], &values[i * nBlockSize],
                                              static_cast<int>(nBlockSize));
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CZOQSession::Settings settings;
    settings.strFile = WriteFuzzInput(pData, nSize);
    // The last byte picks the block duration, 1 to 64 ms, the one before it
    // the channel: none, the first or the second.
    settings.dwBufferTime = 1 + (nSize > 0 ? pData[nSize - 1] % 64 : 19);
    settings.nChannel = nSize > 1 ? pData[nSize - 2] % 3 : 0;
    try {
        // The facts the session reads the file by, asked before it holds the
        // file: a WAVE file is never shorten.
        const ZOQFILEFACTS facts = CZOQSession::QueryFile(settings.strFile);
        CZOQSession session(settings);
        const int nBlockSize = session.BlockSamples();
        Check(nBlockSize == CZOQSession::BlockSamplesFor(session.SampleRate(), settings.dwBufferTime));
        const bool bShorten = facts.nFileType == FILETYPE_TIMIT && facts.bShorten;
        // A decoded file (one channel of several, another coding than 16-bit
        // PCM) gives at most two bytes for each it holds; its values are
        // held to libsndfile's by the tests.
        const bool bDecoded = !bShorten && (facts.wChannels != 1 || facts.wBitsPerSample != 16);
        const bool bRaw = !bShorten && !bDecoded;
        const uint64_t nBytes = bShorten ? facts.nDeclaredBytes : bDecoded ? 2 * nSize : nSize;
        const long nMostBlocks = 1 + static_cast<long>(nBytes / (2 * static_cast<uint64_t>(nBlockSize)));
        const size_t nBlock = static_cast<size_t>(nBlockSize);
        const std::vector<float> held = bRaw ? HeldBlocks(pData, nSize, facts, nBlock) : std::vector<float>();
        long nBlocks = 0;
        while (auto block = session.Next()) {
            Check(block.size() == nBlockSize);
            for (float fValue : block)
                Check(std::isfinite(fValue));
            Check(++nBlocks <= nMostBlocks);
            const size_t nDone = static_cast<size_t>(nBlocks) * nBlock;
            if (bRaw)
                Check(held.size() >= nDone &&
                      std::memcmp(block.pData, &held[nDone - nBlock], sizeof(float) * nBlock) == 0);
        }
        Check(!bRaw || held.size() == static_cast<size_t>(nBlocks) * nBlock);
        const CZOQSessionEnd end = session.End();
        Check(end.GetKind() == CZOQSessionEnd::EndOfData || (bShorten && end.GetKind() == CZOQSessionEnd::ReadFailed &&
                                                             end.ComponentText().find('\n') != std::string::npos));
    } catch (const CZOQSessionError&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
