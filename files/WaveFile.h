/// \file
/// Reads and writes RIFF WAVE files through the buffered RIFF services. Holds
/// one file at a time and keeps no error text: the caller words the message.
#pragma once

#include "afx/Object.h"
#include "afx/String.h"
#include "win/Mmio.h"

class CException;

/// The WAVE reader and writer. One object serves one thread at a time.
class ZOQ_API CWaveFile : public CObject {
public:
    /// A closed file.
    CWaveFile();
    /// Closes the file as Close does.
    ~CWaveFile() override;

    /// Creates a mono PCM file at the rate and sample width and opens its data
    /// chunk; FALSE when already open, the path is too long, or the file cannot be written.
    BOOL OpenWrite(CString strPath, DWORD dwSampleRate, int nBytesPerSample);
    /// Opens a file at the start of its data and gives its rate, bytes per sample and
    /// sample count; FALSE when already open or it has no readable format and data chunk.
    BOOL OpenRead(CString strPath, DWORD* pSampleRate, DWORD* pBytesPerSample, DWORD* pNumSamples);
    /// Moves to lOffset bytes into the data: 1 moved, 0 the seek failed (also
    /// for a negative offset), -1 not open for reading.
    int SetReadPos(LONG lOffset);
    /// Bytes read (more than 0), or -1 (the file is then closed).
    LONG ReadDataBytes(char* pBuffer, LONG lBytes);
    /// Appends sample bytes: lBytes, or -1 (the file is then completed with what
    /// it holds and closed), also when not open for writing.
    LONG WriteDataBytes(const char* pBuffer, LONG lBytes);
    /// Completes a written file's sizes and closes it; a written file that got
    /// no data is removed.
    void Close();

    /// \cond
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
    /// \endcond
};
