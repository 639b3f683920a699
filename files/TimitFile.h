// Reads TIMIT corpus files: a NIST SPHERE text header read by position, then
// the raw samples. Holds no file between calls: each block opens the file,
// reads at its position and closes it.
#pragma once

#include "afx/Object.h"
#include "afx/String.h"

struct TIMITHEADER {
    CString strHeaderId;
    LONG lHeaderSize;
    CString strDatabaseId;
    CString strDatabaseVersion;
    CString strUtteranceId;
    LONG lChannelCount;
    LONG lSampleCount;
    LONG lSampleRate;
    LONG lSampleMin;
    LONG lSampleMax;
    LONG lBytesPerSample;
    CString strByteFormat;
    LONG lSigBits;
    CString strMicrophone;
};

class ZOQ_API CTimitFile : public CObject {
public:
    CTimitFile();
    ~CTimitFile() override;

    BOOL OpenRead(CString strPath, DWORD* pSampleRate, DWORD* pBytesPerSample, DWORD* pNumSamples);
    // lBytes, or -1.
    LONG ReadDataBytes(char* pBuffer, LONG lBytes);
    BOOL Close();

    const TIMITHEADER& GetHeader() const { return m_Header; }

protected:
    BOOL ReadHeader();

    LONG m_lReadPos;
    CString m_strPath;
    TIMITHEADER m_Header;
    BOOL m_bIsOpen;
};
