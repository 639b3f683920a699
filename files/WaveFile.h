// Reads and writes RIFF WAVE files through the buffered RIFF services. Holds
// one file at a time and keeps no error text: the caller words the message.
#pragma once

#include "afx/Object.h"
#include "afx/String.h"
#include "win/Mmio.h"

class CException;

class ZOQ_API CWaveFile : public CObject {
public:
    CWaveFile();
    ~CWaveFile() override;

    BOOL OpenWrite(CString strPath, DWORD dwSampleRate, int nBytesPerSample);
    BOOL OpenRead(CString strPath, DWORD* pSampleRate, DWORD* pBytesPerSample, DWORD* pNumSamples);
    // 1 moved, 0 the seek failed, -1 not open for reading.
    int SetReadPos(LONG lOffset);
    // Bytes read (more than 0), or -1 (the file is then closed).
    LONG ReadDataBytes(char* pBuffer, LONG lBytes);
    // lBytes, or -1.
    LONG WriteDataBytes(const char* pBuffer, LONG lBytes);
    void Close();

protected:
    BOOL m_bReading;
    char m_szPath[260];
    LONG m_lDataOffset;
    BOOL m_bIsOpen;
    HMMIO m_hmmio;
    MMCKINFO m_ckRiff;
    MMCKINFO m_ckFmt;
    MMCKINFO m_ckData;
    HGLOBAL m_hFormat;
    void* m_pFormat;
    // TRUE from the create-open of OpenWrite until Close: only such a file
    // may be removed as an empty recording.
    BOOL m_bCreated;

private:
    BOOL BeginOpen(const CString& strPath);
    BOOL FailOpen(CException* e);
    void CopyPath(const CString& strPath);
    void ReleaseFormat();
    void CloseAfterFailure();
    void CompleteChunks();
};
