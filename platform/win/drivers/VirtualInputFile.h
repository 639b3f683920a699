// The virtual microphone's input file: a 16-bit mono PCM WAVE file read as
// the microphone plays it, so that memory stays one block whatever its size,
// looping back to the start of its data. A pipe or a device, which cannot go
// back, plays once and then silence. Its header is found as the WAVE reader
// finds it. Not installed with the public headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "win/Mmio.h"

namespace zoq::wave {

class VirtualInputFile {
public:
    VirtualInputFile() = default;
    ~VirtualInputFile();
    VirtualInputFile(const VirtualInputFile&) = delete;
    VirtualInputFile& operator=(const VirtualInputFile&) = delete;

    // Opens without waiting for a pipe's writer and reads the header up to
    // the data; false with the reason in strWhy for anything else, and for a
    // file whose rate is not dwCardRate.
    bool Open(const char* pszPath, DWORD dwCardRate, std::string& strWhy);
    // The next nSamples samples, silence where there are none.
    void Read(int16_t* pSamples, size_t nSamples);

private:
    bool FindData();
    bool Rewind();

    HMMIO m_hmmio = NULL;
    bool m_bSeekable = false;
    bool m_bEnded = false;
    LONG m_lDataStart = 0;
    uint64_t m_nDataBytes = 0;
    uint64_t m_nDataPos = 0;
    DWORD m_dwRate = 0;
};

}  // namespace zoq::wave
