/// \file
/// The samples of a WAVE or TIMIT file as the file stores them, 16 bits
/// each, through the library's own readers: a SPHERE file's bytes in
/// either order and its shorten stream decoded, with no blocks and no mean
/// removed. What the read policy refuses to give so (CReadPolicy::StoredRefusal)
/// is refused here, for every caller.
#pragma once

#include <cstdint>

#include "afx/String.h"
#include "files/FileFacts.h"
#include "files/TimitFile.h"
#include "files/WaveFile.h"

/// One file's samples, read forward. One object serves one thread at a time.
class ZOQ_API CStoredSamples {
public:
    /// A closed reader.
    CStoredSamples();
    /// Closes the file.
    ~CStoredSamples();
    CStoredSamples(const CStoredSamples&) = delete;
    CStoredSamples& operator=(const CStoredSamples&) = delete;

    /// Opens strPath, of the facts given (CZOQSession::QueryFile), for the
    /// samples of nChannel (1-based; 0 for a file's only one); FALSE with
    /// GetError when the read policy refuses them or the reader cannot open the file.
    BOOL Open(const CString& strPath, const ZOQFILEFACTS& facts, int nChannel = 0);
    /// The samples still to come: the file's whole samples, as the read
    /// policy counts what can be read (a shorten stream's as its header says).
    uint64_t Left() const { return m_nLeft; }
    /// Reads up to nMost samples into pSamples: the number read, 0 once
    /// all were read, -1 when the read failed (GetError says why; the file
    /// is then closed).
    LONG Read(short* pSamples, LONG nMost);
    /// Why the last Open or Read failed.
    const CString& GetError() const { return m_strError; }
    /// Closes the file; nothing happens when it is closed.
    void Close();

    /// \cond
private:
    LONG Fail(const CString& strCause);

    CWaveFile m_wave;
    CTimitFile m_timit;
    int m_nFileType;
    uint64_t m_nLeft;
    CString m_strError;
    /// \endcond
};
