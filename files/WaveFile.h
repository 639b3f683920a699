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
    /// TRUE when the last ReadDataBytes gave -1 for a failed read rather than
    /// for the end of the file. The owner's thread.
    BOOL ReadFailed() const { return m_bReadFailed; }
    // lBytes, or -1 (the file is then completed and closed). As it grows, a
    // recording is put on the disk with its sizes at least once a second of
    // audio and once a second of time, so that a file cut off by a crash
    // reads whole up to there.
    LONG WriteDataBytes(const char* pBuffer, LONG lBytes);
    /// Ends the file. For a recording: writes its sizes and closes it, and
    /// removes it only when no sample reached it. FALSE when a byte given to
    /// the recording or its sizes did not reach the file (the file then keeps
    /// what did, with sizes that match); TRUE otherwise. The owner's thread.
    BOOL Close();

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
    // The recording as far as it went: the bytes given to it, those known to
    // be on the disk, whether any of them or a size failed to get there.
    DWORD m_dwDataBytes;
    DWORD m_dwDataOnDisk;
    BOOL m_bLost;
    DWORD m_dwBytesPerSecond;
    DWORD m_dwUnsavedBytes;
    DWORD m_dwSavedTick;
    DWORD m_dwSyncedTick;
    WORD m_wBytesPerSample;
    BOOL m_bReadFailed;

private:
    BOOL BeginOpen(const CString& strPath);
    BOOL FailOpen(CException* e);
    void CopyPath(const CString& strPath);
    void ReleaseFormat();
    void CloseAfterFailure();
    BOOL CompleteChunks();
    BOOL SaveProgress();
    BOOL PutSize(DWORD dwOffset, DWORD dwSize);
};
