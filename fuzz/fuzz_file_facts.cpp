// The file facts of any input read as a WAVE and as a SPHERE file: no crash,
// and the bytes held always add up to the file's length.
#include <cstdlib>

#include "FuzzInput.h"
#include "files/FileFacts.h"

namespace {

void Check(BOOL bRead, const ZOQFILEFACTS& facts, size_t nSize)
{
    if (!bRead)
        return;
    const uint64_t nEnd = facts.nDataOffset + facts.nBytesHeld;
    if (facts.nDataOffset <= nSize ? nEnd != nSize : facts.nBytesHeld != 0)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const CString strPath(WriteFuzzInput(pData, nSize));
    ZOQFILEFACTS wave = {};
    Check(CFileFacts::ReadWave(strPath, &wave), wave, nSize);
    ZOQFILEFACTS sphere = {};
    Check(CFileFacts::ReadSphere(strPath, &sphere), sphere, nSize);
    return 0;
}
