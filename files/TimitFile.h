/// \file
/// Reads TIMIT corpus files: a NIST SPHERE text header read by position
/// (CSphereHeader::ReadByPosition), then the raw samples. Holds no file between calls: each block opens the file,
/// reads at its position and closes it, so a file that cannot be positioned
/// (a pipe) is refused at OpenRead.
#pragma once

#include "afx/Object.h"
#include "afx/String.h"
#include "files/SphereHeader.h"

/// The TIMIT reader. Every reader in the process shares one file object for
/// its blocks: use them all from one thread.
class ZOQ_API CTimitFile : public CObject {
public:
    /// A closed reader.
    CTimitFile();
    /// Holds no file between calls, so there is nothing to close.
    ~CTimitFile() override;

    /// Reads the header and gives the rate, bytes per sample and sample count;
    /// FALSE when already open or the header cannot be read.
    BOOL OpenRead(CString strPath, DWORD* pSampleRate, DWORD* pBytesPerSample, DWORD* pNumSamples);
    /// Reads the next lBytes sample bytes: lBytes, or -1 when not open or fewer are left.
    LONG ReadDataBytes(char* pBuffer, LONG lBytes);
    /// TRUE when the last ReadDataBytes gave -1 for a failure (the file gone,
    /// cut shorter than it was at OpenRead, unreadable) rather than for the
    /// end of the samples it held. The owner's thread.
    BOOL ReadFailed() const { return m_bReadFailed; }
    /// Closes the reader; TRUE.
    BOOL Close();

    /// The header of the file opened last.
    const TIMITHEADER& GetHeader() const { return m_Header; }

    /// \cond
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
    /// \endcond
};
