// Reads TIMIT corpus files: a NIST SPHERE text header read by position, then
// the raw samples. Holds no file between calls: each block opens, seeks,
// reads and closes the file, so a file that cannot be positioned (a pipe) is
// refused at OpenRead.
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
    /// TRUE when the last ReadDataBytes gave -1 for a failure (the file gone,
    /// cut shorter than it was at OpenRead, unreadable) rather than for the
    /// end of the samples it held. The owner's thread.
    BOOL ReadFailed() const { return m_bReadFailed; }
    BOOL Close();

    const TIMITHEADER& GetHeader() const { return m_Header; }

protected:
    BOOL ReadHeader();
    BOOL MeasureLength();

    LONG m_lReadPos;
    CString m_strPath;
    TIMITHEADER m_Header;
    BOOL m_bIsOpen;
    // The file's length at OpenRead: a read that comes short of it failed.
    DWORD m_dwLengthAtOpen;
    BOOL m_bReadFailed;
};
