// The WAVE reader on any file: open, seek and read to the end, and never
// deliver more bytes than the file holds.
#include <cstdlib>

#include "FuzzInput.h"
#include "files/WaveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const char* pszPath = WriteFuzzInput(pData, nSize);
    CWaveFile wf;
    DWORD dwRate, dwBytesPerSample, dwSamples;
    if (wf.OpenRead(pszPath, &dwRate, &dwBytesPerSample, &dwSamples)) {
        char buffer[509];
        size_t nTotal = 0;
        if (wf.SetReadPos(nSize > 0 ? pData[0] % 16 : 0) != 1)
            abort();
        LONG n;
        while ((n = wf.ReadDataBytes(buffer, sizeof(buffer))) > 0)
            nTotal += static_cast<size_t>(n);
        if (n != -1 || nTotal > nSize)
            abort();
    }
    wf.Close();
    return 0;
}
