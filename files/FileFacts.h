// What a sound file's header says and what the file really holds, read
// without its samples: enough for a calling program to tell whether the
// component would read the file as it is meant to be read.
#pragma once

#include <cstdint>

#include "afx/String.h"

/// The facts of one sound file, as CZOQAudioInput::GetFileFacts reports them.
struct ZOQFILEFACTS {
    int nFileType;             ///< FILETYPE_WAVE or FILETYPE_TIMIT
    DWORD dwSampleRate;        ///< as GetFileInfo reports it
    DWORD dwNumBytes;          ///< as GetFileInfo reports it
    DWORD dwBytesPerSample;    ///< as GetFileInfo reports it
    WORD wFormatTag;           ///< WAVE: the format's tag (the sub-format's for an extensible one); TIMIT: 1 for 16-bit PCM that the reader delivers little-endian (big-endian "10" swapped, shorten-compressed decoded), else 0
    WORD wChannels;            ///< channels per frame
    WORD wBitsPerSample;       ///< bits of one sample of one channel
    WORD wBlockAlign;          ///< bytes of one frame (WAVE; TIMIT: channels times sample bytes)
    DWORD dwAvgBytesPerSec;    ///< WAVE: the format's byte rate; TIMIT: rate times frame bytes
    BOOL bTimitLayout;         ///< TIMIT: the header's fields stand where TIMIT's layout puts them; WAVE: TRUE
    uint64_t nDataOffset;      ///< where the sample data starts in the file
    uint64_t nDeclaredBytes;   ///< the sample data's length as the header states it
    uint64_t nBytesHeld;       ///< the bytes the file really holds from the data's start on (shorten-compressed SPHERE: the header's length, whose shortfall only decoding finds)
    BOOL bBigEndian;           ///< TIMIT: 16-bit samples of sample_byte_format "10", which the reader swaps; WAVE: FALSE
    BOOL bShorten;             ///< TIMIT: shorten-compressed samples, which the reader decodes; WAVE: FALSE
    BOOL bFieldsByName;        ///< TIMIT: the header's fields stand in another order than TIMIT's (as sox and libsndfile write them), so the reader takes them by their names; WAVE: FALSE
};

/// Reads the facts of a WAVE or SPHERE header that the file readers do not keep.
class ZOQ_API CFileFacts {
public:
    /// Fills the format, layout and length fields of *pFacts for a RIFF WAVE
    /// file; FALSE when the file cannot be read or has no format and data chunk.
    /// Any thread; it holds no state.
    static BOOL ReadWave(const CString& strPath, ZOQFILEFACTS* pFacts);
    /// The same for a NIST SPHERE file; FALSE when its header cannot be read.
    static BOOL ReadSphere(const CString& strPath, ZOQFILEFACTS* pFacts);
};
