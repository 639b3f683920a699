// The file facts of any input read as a WAVE and as a SPHERE file, held to
// the readers: the facts of a WAVE header are read exactly where CWaveFile's
// OpenRead reads, and give its rate, width, count and data offset; those of a
// SPHERE header in TIMIT's layout give what CTimitFile's OpenRead gives. No
// crash, and the bytes held add up to the file's length (a shorten file's
// are those its header states).
#include <cstdlib>

#include "FuzzInput.h"
#include "files/FileFacts.h"
#include "files/TimitFile.h"
#include "files/WaveFile.h"

namespace {

// Opens the readers' data offsets to the checks below.
class CheckedWaveFile : public CWaveFile {
public:
    LONG DataOffset() const { return m_lDataOffset; }
};

class CheckedTimitFile : public CTimitFile {
public:
    LONG DataOffset() const { return m_lReadPos; }
};

void Check(bool bHolds)
{
    if (!bHolds)
        abort();
}

void CheckHeld(BOOL bRead, const ZOQFILEFACTS& facts, size_t nSize)
{
    if (!bRead)
        return;
    const uint64_t nEnd = facts.nDataOffset + facts.nBytesHeld;
    // A shorten-compressed SPHERE file holds, for the facts, what its header says.
    Check(facts.nDataOffset <= nSize ? nEnd == nSize || facts.nBytesHeld == facts.nDeclaredBytes
                                     : facts.nBytesHeld == 0 || facts.nBytesHeld == facts.nDeclaredBytes);
}

void CheckSame(const ZOQFILEFACTS& facts, DWORD dwRate, DWORD dwBytesPerSample, DWORD dwSamples, LONG lDataOffset)
{
    Check(facts.dwSampleRate == dwRate && facts.dwBytesPerSample == dwBytesPerSample);
    Check(facts.dwNumBytes == dwBytesPerSample * dwSamples);
    Check(facts.nDataOffset == static_cast<uint64_t>(lDataOffset < 0 ? 0 : lDataOffset));
}

void CheckWave(const CString& strPath, size_t nSize)
{
    ZOQFILEFACTS facts = {};
    const BOOL bFacts = CFileFacts::ReadWave(strPath, &facts);
    CheckHeld(bFacts, facts, nSize);
    CheckedWaveFile reader;
    DWORD dwRate = 0, dwBytesPerSample = 0, dwSamples = 0;
    const BOOL bOpened = reader.OpenRead(strPath, &dwRate, &dwBytesPerSample, &dwSamples);
    Check(bOpened == bFacts);
    if (bOpened) {
        CheckSame(facts, dwRate, dwBytesPerSample, dwSamples, reader.DataOffset());
        Check(dwBytesPerSample == 0 || facts.nDeclaredBytes / dwBytesPerSample == dwSamples);
        reader.Close();
    }
}

void CheckSphere(const CString& strPath, size_t nSize)
{
    ZOQFILEFACTS facts = {};
    const BOOL bFacts = CFileFacts::ReadSphere(strPath, &facts);
    CheckHeld(bFacts, facts, nSize);
    CheckedTimitFile reader;
    DWORD dwRate = 0, dwBytesPerSample = 0, dwSamples = 0;
    const BOOL bOpened = reader.OpenRead(strPath, &dwRate, &dwBytesPerSample, &dwSamples);
    // Whatever the reader reads, the facts read; where the fields stand as
    // it reads them, they say what it reads.
    Check(!bOpened || bFacts);
    if (bOpened && facts.bTimitLayout)
        CheckSame(facts, dwRate, dwBytesPerSample, dwSamples, reader.DataOffset());
    reader.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const CString strPath(WriteFuzzInput(pData, nSize));
    CheckWave(strPath, nSize);
    CheckSphere(strPath, nSize);
    return 0;
}
